// CLA and CPA archives: a 32-byte header, a directory of 32-byte slots, then the data area.
//
//   ArchiveHeader (32 bytes)        CLA                     CPA
//     0  4  magic                   "CLA\0"                 "CPA\0"
//     4  4  entryCount              slots, not 0            not read
//     8  4  dataStart               (entryCount + 1) * 32   the same rule
//     12 4                          not read                entryCount
//     16 16                         not read                not read
//
//   DirectoryEntry (32 bytes), slot k at (k + 1) * 32 -- the entry's position
//     0  16 name     8-bit text, ends at the first NUL or at the end of the field
//     16 4  offset   from dataStart; 0xFFFFFFFF marks an empty slot
//     20 4  size
//     24 8           not read
//
// A CLA archive may be stored whole in an SZDD container; its offsets are then offsets in
// the expanded content.
#pragma once

#include <cstdint>

enum ArchiveKind : uint32_t {
    ARCHIVE_CLA = 0,       // CLA archive
    ARCHIVE_CPA = 1,       // CPA archive
    ARCHIVE_CLA_SZDD = 2,  // CLA archive inside an SZDD container; read from a file through LZ32 only
};

constexpr uint32_t kArchiveHeaderSize = 32;
constexpr uint32_t kArchiveMagicOffset = 0;
constexpr uint32_t kClaEntryCountOffset = 4;
constexpr uint32_t kArchiveDataStartOffset = 8;
constexpr uint32_t kCpaEntryCountOffset = 12;
constexpr uint32_t kClaMagic = 0x00414C43;  // "CLA\0" read little-endian
constexpr uint32_t kCpaMagic = 0x00415043;  // "CPA\0"

constexpr uint32_t kDirectoryEntrySize = 32;
constexpr uint32_t kEntryNameOffset = 0;
constexpr uint32_t kEntryNameSize = 16;
constexpr uint32_t kEntryOffsetOffset = 16;
constexpr uint32_t kEntrySizeOffset = 20;
constexpr uint32_t kEmptySlotOffset = 0xFFFFFFFF;

// CPA test, CLA test, then the SZDD test (a CLA whose stream begins with three literals
// "CLA"). Returns 1 and writes the outputs when one passes; 0 and writes nothing otherwise.
// Reads no byte at or past headLength.
int32_t RecognizeArchive(const uint8_t* head, uint32_t headLength, uint32_t* dataStart,
                         uint32_t* entryCount, ArchiveKind* kind);
