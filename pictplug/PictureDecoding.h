// Decoding a picture into a DIB for the host: an info block (BITMAPINFOHEADER and, at 8 bits,
// a 256-entry colour table) and a bits block (bottom-up rows padded to 4 bytes), both movable
// zero-filled local-memory blocks handed over unlocked.
#pragma once

#include <cstdint>

#include "HostContract.h"

// Decodes the picture image of `length` bytes (no byte at or past it is read). On RESULT_OK
// stores both handles; on any failure releases everything and writes neither.
int32_t DecodePicture(const uint8_t* image, int32_t length, HLOCAL* infoBlock, HLOCAL* bitsBlock,
                      ProgressCallback progress, LONG_PTR userData);

// GetPicture behind the export: input kind from the flag word; a file is loaded from
// offsetOrLength to its end, a memory image is offsetOrLength bytes long.
int32_t AnswerPicture(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock,
                      HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData);
