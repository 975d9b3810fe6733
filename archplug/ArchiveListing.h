// Listing and lookup of a CLA / CPA archive: the host's FileInfo record and the two exports'
// work over the directory that the input stage (ArchiveInput.h) reads.
#pragma once

#include <cstdint>

#include "ArchiveFormat.h"
#include "HostContract.h"
#include "HostRecords.h"  // FileInfo
#include "Outcome.h"

// Writes the record for directory slot `slot` (32 bytes) numbered k. Leaves path[1..199] alone.
void FillFileInfo(FileInfo* record, const uint8_t* slot, uint32_t k);

// The slot's name: the 16-byte field up to its first NUL, or all 16 bytes.
uint32_t EntryNameLength(const uint8_t* slot);

// The work of GetArchiveInfo and GetFileInfo; both write the host's variable on Done only.
Outcome ListArchive(const char* source, uint32_t flags, HLOCAL* fileInfoArray);
Outcome LookUpEntry(const char* source, const char* wantedName, uint32_t flags, FileInfo* fileInfo);
