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

// Where slot k lies, and where the data area starts behind `entryCount` slots: (k + 1) x 32,
// in 64 bits so that no count wraps.
constexpr uint64_t ArchiveSlotPosition(uint64_t k) { return (k + 1) * kDirectoryEntrySize; }
constexpr uint64_t ArchiveDataStartFor(uint64_t entryCount) { return ArchiveSlotPosition(entryCount); }
