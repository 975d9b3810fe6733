// Listing and lookup of a CLA / CPA archive: the host's FileInfo record, the file branch's
// reading of header and directory, and the two exports' work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ArchiveFormat.h"
#include "ByteOrder.h"
#include "Holders.h"
#include "HostContract.h"

// The host's record of one entry: 428 bytes, packed, little-endian (the host's own layout,
// written field by field; never read back from file bytes).
#pragma pack(push, 1)
struct FileInfo {
    char method[8];           // "CLA/CPA" and a NUL for every entry
    uint32_t position;        // (slot + 1) * 32: the archive offset of the entry's slot
    uint32_t compressedSize;  // the slot's size (entries are stored)
    uint32_t fileSize;        // the slot's size
    int32_t timestamp;        // 0
    char path[200];           // empty: only the first byte is written
    char entryName[200];      // the slot's name, zero-filled behind it
    uint32_t crc;             // 0
};
#pragma pack(pop)

static_assert(sizeof(FileInfo) == 428, "FileInfo is the host's 428-byte record");
static_assert(offsetof(FileInfo, method) == 0, "FileInfo layout");
static_assert(offsetof(FileInfo, position) == 8, "FileInfo layout");
static_assert(offsetof(FileInfo, compressedSize) == 12, "FileInfo layout");
static_assert(offsetof(FileInfo, fileSize) == 16, "FileInfo layout");
static_assert(offsetof(FileInfo, timestamp) == 20, "FileInfo layout");
static_assert(offsetof(FileInfo, path) == 24, "FileInfo layout");
static_assert(offsetof(FileInfo, entryName) == 224, "FileInfo layout");
static_assert(offsetof(FileInfo, crc) == 424, "FileInfo layout");

constexpr uint32_t kFileInfoSize = sizeof(FileInfo);

// Writes the record for directory slot `slot` (32 bytes) numbered k. Leaves path[1..199] alone.
void FillFileInfo(FileInfo* record, const uint8_t* slot, uint32_t k);

// The slot's name: the 16-byte field up to its first NUL, or all 16 bytes.
uint32_t EntryNameLength(const uint8_t* slot);

inline bool IsEmptySlot(const uint8_t* slot) {
    return ReadLe32(slot + kEntryOffsetOffset) == kEmptySlotOffset;
}

// What the file branch holds while it works: the open file or LZ32 handle, the head and the
// directory copy. Everything is released when it goes out of scope.
struct ArchiveDirectory {
    LzHolder lz;      // declared first so that the plain file is closed before it
    FileHolder file;
    WorkBufferHolder head;
    WorkBufferHolder copy;
    uint32_t dataStart = 0;
    uint32_t entryCount = 0;
    ArchiveKind kind = ARCHIVE_CLA;
    // Slots whose 32 bytes were really read: the first slotsRead slots of the directory. A
    // slot the file could not deliver is never taken for an entry.
    uint32_t slotsRead = 0;
    const uint8_t* slots = nullptr;  // slot 0; the copy (file) or source + 32 (memory)

    // Slot k, or nullptr when k names no slot that was read.
    const uint8_t* Slot(uint32_t k) const {
        return k < slotsRead ? slots + static_cast<size_t>(k) * kDirectoryEntrySize : nullptr;
    }
};

// Reads `bytes` of expanded content from the LZ32 handle's current place, in pieces that fit
// LZRead's signed count; returns how many were delivered (fewer at the end of the content).
uint32_t ReadThroughLz(INT lz, uint8_t* buffer, uint32_t bytes);

// File branch: opens `source`, reads the head, recognizes it and reads the directory (through
// LZ32 for a compressed archive). RESULT_OK, or the failure's code with everything released.
int32_t ReadDirectory(const char* source, ArchiveDirectory* directory);

// Memory branch: the image at `source`, recognized with the host's 2048-byte head; a compressed
// archive is refused. Reads nothing but the head and the directory, in place.
int32_t ViewDirectory(const uint8_t* source, ArchiveDirectory* directory);

// The work of GetArchiveInfo and GetFileInfo; both write the host's variable on RESULT_OK only.
int32_t ListArchive(const char* source, uint32_t flags, HLOCAL* fileInfoArray);
int32_t LookUpEntry(const char* source, const char* wantedName, uint32_t flags, FileInfo* fileInfo);
