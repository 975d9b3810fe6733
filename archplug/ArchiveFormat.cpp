#include "ArchiveFormat.h"

#include "ByteOrder.h"
#include "SzddFormat.h"
#include "SzddHead.h"

namespace {

constexpr uint32_t kClaTestReach = 12;   // magic, entryCount, dataStart
constexpr uint32_t kCpaTestReach = 16;   // magic, dataStart, entryCount at 12
constexpr uint32_t kSzddTestReach = 18;  // SZDD header, first flag byte, three literals
constexpr uint8_t kThreeLiterals = 0x07;

// The header test both formats share: magic, a slot count that is not 0, and a data start
// equal to (entryCount + 1) * 32 -- formed in 64 bits, so a count whose product does not fit
// in 32 bits can never pass by wrapping around to a small value.
bool PassesHeaderTest(const uint8_t* head, uint32_t headLength, uint32_t reach, uint32_t magic,
                      uint32_t entryCountOffset, uint32_t* dataStart, uint32_t* entryCount) {
    if (headLength < reach) return false;
    if (ReadLe32(head + kArchiveMagicOffset) != magic) return false;
    const uint32_t count = ReadLe32(head + entryCountOffset);
    if (count == 0) return false;
    const uint64_t expected = ArchiveDataStartFor(count);
    if (expected > 0xFFFFFFFFu) return false;
    const uint32_t start = ReadLe32(head + kArchiveDataStartOffset);
    if (start != expected) return false;
    *dataStart = start;
    *entryCount = count;
    return true;
}

bool PassesClaTest(const uint8_t* head, uint32_t headLength, uint32_t* dataStart, uint32_t* entryCount) {
    return PassesHeaderTest(head, headLength, kClaTestReach, kClaMagic, kClaEntryCountOffset, dataStart,
                            entryCount);
}

bool PassesCpaTest(const uint8_t* head, uint32_t headLength, uint32_t* dataStart, uint32_t* entryCount) {
    return PassesHeaderTest(head, headLength, kCpaTestReach, kCpaMagic, kCpaEntryCountOffset, dataStart,
                            entryCount);
}

// A CLA archive inside an SZDD container: the stream must open with three literals "CLA";
// the expanded head must then pass the CLA test.
bool PassesSzddTest(const uint8_t* head, uint32_t headLength, uint32_t* dataStart, uint32_t* entryCount) {
    if (headLength < kSzddTestReach) return false;
    if (!IsSzddMagic(head)) return false;
    const uint8_t* stream = head + kSzddStreamOffset;
    if ((stream[0] & kThreeLiterals) != kThreeLiterals) return false;
    if (stream[1] != 'C' || stream[2] != 'L' || stream[3] != 'A') return false;

    uint8_t expanded[kSzddExpandedHeadSize];
    ExpandSzddHead(head, headLength, expanded);
    return PassesClaTest(expanded, kArchiveHeaderSize, dataStart, entryCount);
}

}  // namespace

int32_t RecognizeArchive(const uint8_t* head, uint32_t headLength, uint32_t* dataStart, uint32_t* entryCount,
                         ArchiveKind* kind) {
    uint32_t start = 0;
    uint32_t count = 0;
    ArchiveKind found;
    if (PassesCpaTest(head, headLength, &start, &count)) {
        found = ARCHIVE_CPA;
    } else if (PassesClaTest(head, headLength, &start, &count)) {
        found = ARCHIVE_CLA;
    } else if (PassesSzddTest(head, headLength, &start, &count)) {
        found = ARCHIVE_CLA_SZDD;
    } else {
        return 0;
    }
    *dataStart = start;
    *entryCount = count;
    *kind = found;
    return 1;
}
