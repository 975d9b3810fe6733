// Extraction of one archive entry into a local-memory block or into a file named after it.
#pragma once

#include <cstdint>

#include "HostContract.h"
#include "Outcome.h"

// The work of GetFile: file input takes `position` (the entry's listed position), memory input
// the address of the entry's slot in the host's image. *destination is written once the entry's
// block exists: with that block (OUTPUT_MEMORY, and an output file that fails), with a 200-byte
// zero block after OUTPUT_FILE succeeds, or back with what it held when the block proved unusable.
Outcome ExtractEntry(const char* source, int32_t position, HLOCAL* destination, uint32_t flags);
