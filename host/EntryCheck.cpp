/*
 * Gives random access to the bytes of an archive, whether the file is plain or wrapped in an SZDD
 * container. Open decides which: a container is expanded whole into image_, while a plain file is
 * only measured and is read through file_ when needed. ReadAt hides the difference from
 * HoldsDirectory and Locate. In both cases size_ is the length of the archive itself and bounds
 * what ReadAt returns. Open must succeed before the other methods are used; threads may then read
 * through one object, as a mutex guards the file stream.
 */
#include "EntryCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "ArchiveLayout.h"
#include "ByteOrder.h"
#include "HostContract.h"
#include "HostRecordLayout.h"
#include "LzssFormat.h"
#include "SignedLength.h"
#include "SzddFormat.h"

namespace host {
namespace {

constexpr size_t kExpandChunk = size_t{1} << 20;

// The length is tested first, so the magic is not looked for in bytes that were never read.
bool IsSzdd(const uint8_t* head, size_t n) { return n >= kSzddMagicSize && IsSzddMagic(head); }

// The whole expansion, as LZ32 delivers it, read in large pieces into room set aside once for
// `expected` bytes (what the header claims, within what the stream can give), so that the
// image is not moved as it grows.
bool ExpandThroughLz32(const std::string& path, uint64_t expected, std::vector<uint8_t, UnclearedAllocator<uint8_t>>& image,
                       std::string& error) {
    std::string name = path;
    OFSTRUCT of{};
    const INT lz = LZOpenFileA(name.data(), &of, OF_READ);
    if (lz < 0) {
        error = "cannot open the SZDD container through LZ32";
        return false;
    }
    image.clear();
    // One chunk more than expected, because the loop grows the image by a chunk before each read,
    // including the last one, which may return nothing.
    image.reserve(static_cast<size_t>(std::min<uint64_t>(expected, kLargestSignedLength)) + kExpandChunk);
    size_t used = 0;
    for (;;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kExpandChunk, kLargestSignedLength - used));
        if (want == 0) break;
        image.resize(used + want);
        const INT got = LZRead(lz, reinterpret_cast<LPSTR>(image.data() + used), static_cast<INT>(want));
        if (got < 0) {
            LZClose(lz);
            error = "cannot expand the SZDD container";
            return false;
        }
        used += static_cast<size_t>(got);
        // A short read marks the end. Data that fills its last chunk exactly takes one more read,
        // which returns 0.
        if (static_cast<size_t>(got) < want) break;
    }
    LZClose(lz);
    image.resize(used);
    return true;
}

}  // namespace

ArchiveData::~ArchiveData() = default;

bool ArchiveData::Open(const std::string& path, std::string& error) {
    path_ = path;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    size_ = static_cast<uint64_t>(in.tellg());
    uint8_t head[kSzddHeaderSize] = {};
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto headBytes = static_cast<size_t>(in.gcount());
    compressed_ = IsSzdd(head, headBytes);
    if (!compressed_) return true;
    // No stream gives more than 9 bytes a byte, whatever its header claims.
    const uint64_t claimed = headBytes == kSzddHeaderSize ? ReadLe32(head + kSzddExpandedSizeOffset) : 0;
    // Only sets how much room is reserved: a 1000-byte container claiming 1000000 bytes gets room
    // for 9000, plus the spare chunk. A header cut short claims 0.
    const uint64_t expected = std::min<uint64_t>(claimed, size_ * kLzssMaxOutputPerStreamByte);
    if (!ExpandThroughLz32(path, expected, image_, error)) return false;
    size_ = image_.size();
    // Memory input finds the image's start by searching back from a slot for a magic; note
    // the first one behind the start, past which that search would stop short.
    const uint64_t directoryEnd =
        size_ >= kArchiveHeaderSize ? ArchiveDataStartFor(ReadLe32(&image_[kClaEntryCountOffset])) : 0;
    firstInnerMagic_ = UINT64_MAX;
    // The 3 extra bytes let a magic that starts on the directory's last byte be seen whole: with
    // an end of 100, the last start tried is 99. Starting at 1 skips the archive's own magic.
    const auto scanEnd = static_cast<size_t>(std::min(size_, directoryEnd + 3));
    for (size_t i = 1; i + 4 <= scanEnd; ++i) {
        const uint8_t* p = &image_[i];
        if (ReadLe32(p) == kClaMagic || ReadLe32(p) == kCpaMagic) {
            firstInnerMagic_ = i;
            break;
        }
    }
    // Padded after size_ was taken, so ReadAt still stops at the real length.
    if (image_.size() < kHostHeadLength) image_.resize(kHostHeadLength, 0);
    return true;
}

// Returns the number of bytes copied, which is smaller near the end: with size_ 100, asking for 8
// at 96 gives 4. The first test also keeps size_ - at from wrapping.
size_t ArchiveData::ReadAt(uint64_t at, uint8_t* out, size_t count) const {
    if (at >= size_ || count == 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - at));
    if (compressed_) {
        std::memcpy(out, &image_[static_cast<size_t>(at)], n);
        return n;
    }
    // Seek and read share one stream position, so both happen under the lock.
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (!file_.is_open()) file_.open(path_, std::ios::binary);
    // An earlier short read leaves the stream failed, and seekg would then do nothing.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(at));
    file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<size_t>(std::max<std::streamsize>(file_.gcount(), 0));
}

bool ArchiveData::HoldsDirectory() const {
    uint8_t header[kArchiveHeaderSize];
    if (ReadAt(0, header, sizeof header) != sizeof header) return false;
    // Whatever lacks the CPA magic is read as CLA, so a true result does not prove that the file
    // is an archive.
    const uint32_t countAt = ReadLe32(header) == kCpaMagic ? kCpaEntryCountOffset : kClaEntryCountOffset;
    return ArchiveDataStartFor(ReadLe32(header + countAt)) <= size_;
}

// `position` may point anywhere inside a slot; the division rounds it down to the slot's start.
// False means that the directory could not be read. An entry cut short still gives true: with
// size_ 1000, start 900 and size 300, `present` is 100.
bool ArchiveData::Locate(uint32_t position, uint32_t size, EntryExtent& extent) const {
    uint8_t dataStart[4], offset[4];
    const uint64_t slot = uint64_t{position} / kDirectoryEntrySize * kDirectoryEntrySize;
    if (ReadAt(kArchiveDataStartOffset, dataStart, 4) != 4 || ReadAt(slot + kEntryOffsetOffset, offset, 4) != 4)
        return false;
    extent.start = uint64_t{ReadLe32(dataStart)} + ReadLe32(offset);
    extent.size = size;
    extent.present = extent.start >= size_ ? 0 : std::min<uint64_t>(size, size_ - extent.start);
    // LZ32 offsets are signed 32-bit: a compressed archive holds nothing past them.
    constexpr uint64_t kReach = uint64_t{kLargestSignedLength} + 1;
    if (compressed_ && extent.start + size > kReach)
        extent.present = std::min<uint64_t>(extent.present, extent.start >= kReach ? 0 : kReach - extent.start);
    return true;
}

}  // namespace host
