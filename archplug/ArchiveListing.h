// Listing and lookup of a CLA / CPA archive: the host's FileInfo record and the two exports'
// work over the directory that the input stage (ArchiveInput.h) reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ArchiveFormat.h"
#include "HostContract.h"
#include "Outcome.h"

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

// The work of GetArchiveInfo and GetFileInfo; both write the host's variable on Done only.
Outcome ListArchive(const char* source, uint32_t flags, HLOCAL* fileInfoArray);
Outcome LookUpEntry(const char* source, const char* wantedName, uint32_t flags, FileInfo* fileInfo);
