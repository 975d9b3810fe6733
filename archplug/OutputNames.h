// Which entry names GetFile may create as files under OUTPUT_FILE.
#pragma once

// True when `name` may be created as a file: a plain path below the current directory that
// names no device. Both slash and backslash count as separators.
bool IsSafeOutputName(const char* name);
