// Decoding a picture into a DIB for the host: an info block (BITMAPINFOHEADER and, at 8 bits,
// a colour table of at least 256 entries) and a bits block (bottom-up rows padded to 4 bytes),
// both movable zero-filled local-memory blocks handed over unlocked.
#pragma once

#include <cstdint>

#include "HostContract.h"
#include "Outcome.h"
#include "PictureInput.h"

// Decodes the recognized picture image (no byte at or past its length is read). Done: both
// handles stored. On any other outcome everything is released and neither is written.
Outcome DecodePicture(PictureImage& image, HLOCAL* infoBlock, HLOCAL* bitsBlock, ProgressCallback progress,
                      LONG_PTR userData);
