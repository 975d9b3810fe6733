// Listing and lookup over the directory the input stage reads.
#include "ArchiveListing.h"

#include <cstring>

#include "ArchiveInput.h"
#include "ByteOrder.h"
#include "Holders.h"

namespace {

constexpr char kMethod[8] = "CLA/CPA";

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

}  // namespace

uint32_t EntryNameLength(const uint8_t* slot) {
    uint32_t length = 0;
    while (length < kEntryNameSize && slot[kEntryNameOffset + length] != 0) ++length;
    return length;
}

void FillFileInfo(FileInfo* record, const uint8_t* slot, uint32_t k) {
    std::memcpy(record->method, kMethod, sizeof record->method);
    record->position = static_cast<uint32_t>(ArchiveSlotPosition(k));
    std::memset(record->entryName, 0, sizeof record->entryName);
    std::memcpy(record->entryName, slot + kEntryNameOffset, EntryNameLength(slot));
    const uint32_t size = ReadLe32(slot + kEntrySizeOffset);
    record->compressedSize = size;
    record->fileSize = size;
    record->timestamp = 0;
    record->path[0] = '\0';
    record->crc = 0;
}

Outcome ListArchive(const char* source, uint32_t flags, HLOCAL* fileInfoArray) {
    ArchiveDirectory directory;
    const Outcome opened = OpenArchive(source, flags, &directory);
    if (opened != Outcome::Done) return opened;

    uint32_t occupied = 0;
    for (uint32_t k = 0; k < directory.slotsRead; ++k) {
        if (!IsEmptySlot(directory.Slot(k))) ++occupied;
    }
    // One record per occupied slot and the all-zero end mark; a size past 32 bits is refused
    // like an allocation the system refuses.
    const uint64_t blockBytes = (static_cast<uint64_t>(occupied) + 1) * kFileInfoSize;
    if (blockBytes > 0xFFFFFFFFu) return Outcome::NoHostMemory;
    LocalBlockHolder block;
    if (!block.Allocate(static_cast<SIZE_T>(blockBytes))) return Outcome::NoHostMemory;
    uint8_t* records = block.Lock();
    if (records == nullptr) return Outcome::CannotLock;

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
    return Outcome::Done;
}

Outcome LookUpEntry(const char* source, const char* wantedName, uint32_t flags, FileInfo* fileInfo) {
    ArchiveDirectory directory;
    const Outcome opened = OpenArchive(source, flags, &directory);
    if (opened != Outcome::Done) return opened;

    const bool ignoreCase = (flags & FLAG_IGNORE_CASE) != 0;
    for (uint32_t k = 0; k < directory.slotsRead; ++k) {
        const uint8_t* slot = directory.Slot(k);
        if (IsEmptySlot(slot) || !NameMatches(slot, wantedName, ignoreCase)) continue;
        FillFileInfo(fileInfo, slot, k);
        return Outcome::Done;
    }
    return Outcome::NotFound;
}
