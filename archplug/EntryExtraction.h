// Extraction of one archive entry into a local-memory block or into a file named after it.
#pragma once

#include <cstdint>

#include "HostContract.h"

// The work of GetFile: file input takes `position` (the entry's listed position), memory input
// the address of the entry's slot in the host's image. The extracted block's handle is stored
// in *destination before the output kind is looked at.
int32_t ExtractEntry(const char* source, int32_t position, HLOCAL* destination, uint32_t flags);

// True when `name` may be created as a file: a plain path below the current directory that
// names no device. Both slash and backslash count as separators.
bool IsSafeOutputName(const char* name);
