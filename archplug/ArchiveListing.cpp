#include "ArchiveListing.h"

#include <cstring>

#include "ByteOrder.h"
#include "Lz32Access.h"
#include "SzddFormat.h"

namespace {

constexpr uint32_t kFileHeadSize = 48;         // enough for every test of the recognizer on a file
constexpr uint32_t kMemoryHeadLength = 2048;   // what the host vouches for at an image's start
constexpr char kMethod[8] = "CLA/CPA";
// An LZSS group of one flag byte and eight 2-byte references yields 8 x 18 bytes: no stream
// expands to more than 9 bytes per stream byte, whatever its header claims.
constexpr uint64_t kMaxExpansionPerStreamByte = 9;
// LZRead counts in a signed int: a directory is read in pieces of at most this.
constexpr uint32_t kLzReadPiece = 0x10000000;
constexpr uint32_t kClaHeaderFields = 12;  // magic, entryCount, dataStart

inline uint8_t FoldAsciiCase(uint8_t c) { return c >= 0x41 && c <= 0x5A ? static_cast<uint8_t>(c + 0x20) : c; }

// The whole name, compared byte by byte; the flag folds only A-Z. Reads no byte of `wanted`
// beyond the slot name's length + 1, so a long wanted name costs nothing.
bool NameMatches(const uint8_t* slot, const char* wanted, bool ignoreCase) {
    const uint32_t length = EntryNameLength(slot);
    const auto* w = reinterpret_cast<const uint8_t*>(wanted);
    for (uint32_t i = 0; i < length; ++i) {
        if (w[i] == 0) return false;
        const uint8_t a = ignoreCase ? FoldAsciiCase(slot[kEntryNameOffset + i]) : slot[kEntryNameOffset + i];
        const uint8_t b = ignoreCase ? FoldAsciiCase(w[i]) : w[i];
        if (a != b) return false;
    }
    return w[length] == 0;
}

// How many bytes of archive content the file can hold: its own size for a plain archive; for a
// compressed one the expanded size its header states, but no more than its stream can yield.
uint64_t ContentBound(const ArchiveDirectory& directory) {
    DWORD high = 0;
    const DWORD low = GetFileSize(directory.file.Get(), &high);
    const uint64_t fileSize = (static_cast<uint64_t>(high) << 32) | low;
    if (directory.kind != ARCHIVE_CLA_SZDD) return fileSize;
    const uint64_t expandedSize = ReadLe32(directory.head.Get() + kSzddExpandedSizeOffset);
    const uint64_t streamBytes = fileSize > kSzddStreamOffset ? fileSize - kSzddStreamOffset : 0;
    const uint64_t streamBound = streamBytes * kMaxExpansionPerStreamByte;
    return expandedSize < streamBound ? expandedSize : streamBound;
}

// LZ32 does not fail when its table of open containers is full, or when it does not expand the
// container's mode: it hands back the plain file, whose reads give the container's raw bytes.
// So a handle counts only once it has shown the expanded archive: its end where the container's
// expandedSize puts it, and its first bytes the CLA header that recognition found (a cut
// stream may deliver fewer than 12 of them, but at least the magic).
bool ExpandsTheArchive(INT lz, const ArchiveDirectory& d) {
    const uint32_t expandedSize = ReadLe32(d.head.Get() + kSzddExpandedSizeOffset);
    // LZ32's offsets are signed: an end at 2 GiB or more has none (the seek is refused), and the
    // header alone shows the content then.
    if (expandedSize <= 0x7FFFFFFF && LZSeek(lz, 0, 2) != static_cast<LONG>(expandedSize)) return false;
    if (LZSeek(lz, 0, 0) != 0) return false;
    uint8_t expected[kClaHeaderFields];
    WriteLe32(expected + kArchiveMagicOffset, kClaMagic);
    WriteLe32(expected + kClaEntryCountOffset, d.entryCount);
    WriteLe32(expected + kArchiveDataStartOffset, d.dataStart);
    uint8_t first[kClaHeaderFields] = {};
    const uint32_t delivered = ReadThroughLz(lz, first, kClaHeaderFields);
    return delivered >= 4 && std::memcmp(first, expected, delivered) == 0;
}

}  // namespace

uint32_t EntryNameLength(const uint8_t* slot) {
    uint32_t length = 0;
    while (length < kEntryNameSize && slot[kEntryNameOffset + length] != 0) ++length;
    return length;
}

uint32_t ReadThroughLz(INT lz, uint8_t* buffer, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        const uint32_t left = bytes - done;
        const uint32_t piece = left < kLzReadPiece ? left : kLzReadPiece;
        const INT got = LZRead(lz, reinterpret_cast<LPSTR>(buffer + done), static_cast<INT>(piece));
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
        if (static_cast<uint32_t>(got) < piece) break;  // the end of the expanded content
    }
    return done;
}

void FillFileInfo(FileInfo* record, const uint8_t* slot, uint32_t k) {
    std::memcpy(record->method, kMethod, sizeof record->method);
    record->position = (k + 1) * kDirectoryEntrySize;
    std::memset(record->entryName, 0, sizeof record->entryName);
    std::memcpy(record->entryName, slot + kEntryNameOffset, EntryNameLength(slot));
    const uint32_t size = ReadLe32(slot + kEntrySizeOffset);
    record->compressedSize = size;
    record->fileSize = size;
    record->timestamp = 0;
    record->path[0] = '\0';
    record->crc = 0;
}

int32_t ReadDirectory(const char* source, ArchiveDirectory* directory) {
    ArchiveDirectory& d = *directory;
    HANDLE file = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return RESULT_READ_ERROR;
    d.file.Reset(file);

    d.head.Reset(kFileHeadSize);
    if (!d.head.Allocated()) return RESULT_MEMORY_ERROR;
    DWORD headRead = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, d.head.Get(), kFileHeadSize, &headRead, nullptr)) {
        headRead = 0;  // nothing read is nothing to recognize
    }
    if (RecognizeArchive(d.head.Get(), headRead, &d.dataStart, &d.entryCount, &d.kind) == 0) {
        return RESULT_UNKNOWN_FORMAT;
    }

    // Copy no more slots than the file can hold: a header that claims millions of slots in a
    // small file costs no more than the file itself, and lists nothing that is not there.
    const uint64_t content = ContentBound(d);
    const uint64_t roomForSlots = content > kArchiveHeaderSize ? (content - kArchiveHeaderSize) / kDirectoryEntrySize : 0;
    const uint32_t slotsToRead = roomForSlots < d.entryCount ? static_cast<uint32_t>(roomForSlots) : d.entryCount;
    const uint32_t copyBytes = slotsToRead * kDirectoryEntrySize;  // at most 32 x 0x7FFFFFE
    d.copy.Reset(copyBytes);
    if (!d.copy.Allocated()) return RESULT_MEMORY_ERROR;
    d.slots = d.copy.Get();

    uint32_t delivered = 0;
    if (d.kind == ARCHIVE_CLA_SZDD) {
        d.file.Close();
        OFSTRUCT reopen;
        const INT lz = OpenLz32(source, &reopen);
        if (lz < 0) return RESULT_READ_ERROR;  // the same answer as a plain file that cannot be opened
        d.lz.Reset(lz);
        if (!ExpandsTheArchive(lz, d)) return RESULT_READ_ERROR;  // as for a container LZ32 cannot open
        // LZ32 refuses a seek past the expanded content and does not move: then nothing is read.
        if (LZSeek(lz, static_cast<LONG>(kArchiveHeaderSize), 0) == static_cast<LONG>(kArchiveHeaderSize)) {
            delivered = ReadThroughLz(lz, d.copy.Get(), copyBytes);
        }
    } else {
        DWORD got = 0;
        if (SetFilePointer(file, static_cast<LONG>(kArchiveHeaderSize), nullptr, FILE_BEGIN) == kArchiveHeaderSize &&
            ReadFile(file, d.copy.Get(), copyBytes, &got, nullptr)) {
            delivered = got;
        }
    }
    // A slot counts only when all its 32 bytes came from the file.
    d.slotsRead = delivered / kDirectoryEntrySize;
    return RESULT_OK;
}

int32_t ViewDirectory(const uint8_t* source, ArchiveDirectory* directory) {
    ArchiveDirectory& d = *directory;
    if (RecognizeArchive(source, kMemoryHeadLength, &d.dataStart, &d.entryCount, &d.kind) == 0) {
        return RESULT_UNKNOWN_FORMAT;
    }
    if (d.kind == ARCHIVE_CLA_SZDD) return RESULT_UNKNOWN_FORMAT;  // only a file is read through LZ32
    // The host vouches for the header and the whole directory.
    d.slots = source + kArchiveHeaderSize;
    d.slotsRead = d.entryCount;
    return RESULT_OK;
}

namespace {

int32_t OpenArchive(const char* source, uint32_t flags, ArchiveDirectory* directory) {
    switch (InputKindOf(flags)) {
        case INPUT_FILE: return ReadDirectory(source, directory);
        case INPUT_MEMORY: return ViewDirectory(reinterpret_cast<const uint8_t*>(source), directory);
        default: return RESULT_ABORTED;
    }
}

}  // namespace

int32_t ListArchive(const char* source, uint32_t flags, HLOCAL* fileInfoArray) {
    ArchiveDirectory directory;
    const int32_t opened = OpenArchive(source, flags, &directory);
    if (opened != RESULT_OK) return opened;

    uint32_t occupied = 0;
    for (uint32_t k = 0; k < directory.slotsRead; ++k) {
        if (!IsEmptySlot(directory.Slot(k))) ++occupied;
    }
    // One record per occupied slot and the all-zero end mark; a size past 32 bits is refused
    // like an allocation the system refuses.
    const uint64_t blockBytes = (static_cast<uint64_t>(occupied) + 1) * kFileInfoSize;
    if (blockBytes > 0xFFFFFFFFu) return RESULT_NO_MEMORY;
    LocalBlockHolder block;
    if (!block.Allocate(static_cast<SIZE_T>(blockBytes))) return RESULT_NO_MEMORY;
    uint8_t* records = block.Lock();
    if (records == nullptr) return RESULT_MEMORY_ERROR;

    uint8_t* next = records;
    for (uint32_t k = 0; k < directory.slotsRead; ++k) {
        const uint8_t* slot = directory.Slot(k);
        if (IsEmptySlot(slot)) continue;
        FillFileInfo(reinterpret_cast<FileInfo*>(next), slot, k);
        next += kFileInfoSize;
    }
    next[0] = 0;  // the end mark; the rest of it is zero from the allocation
    block.Unlock();
    directory.head.Free();
    directory.copy.Free();
    *fileInfoArray = block.Release();
    return RESULT_OK;
}

int32_t LookUpEntry(const char* source, const char* wantedName, uint32_t flags, FileInfo* fileInfo) {
    ArchiveDirectory directory;
    const int32_t opened = OpenArchive(source, flags, &directory);
    if (opened != RESULT_OK) return opened;

    const bool ignoreCase = (flags & FLAG_IGNORE_CASE) != 0;
    for (uint32_t k = 0; k < directory.slotsRead; ++k) {
        const uint8_t* slot = directory.Slot(k);
        if (IsEmptySlot(slot) || !NameMatches(slot, wantedName, ignoreCase)) continue;
        FillFileInfo(fileInfo, slot, k);
        return RESULT_OK;
    }
    return RESULT_BROKEN_DATA;
}
