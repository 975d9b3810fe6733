// The pixel stream codecs: the CP2 compressed pixel block (PixelStream.cpp, its copies in
// PixelCopies.h), and the conversion of stored rows (8, 16 or 24 bits a pixel) into bottom-up DIB
// rows (RowConversion.cpp, its kernels in PixelRowKernels.cpp). Plain memory; the one allocation
// is the 512 KiB stage of a large row source (a work buffer, freed before it returns; without
// it the expansion works in place). Their plain references: CodecReferences.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostContract.h"
#include "Outcome.h"

// A block this big is far larger than the caches: a bits block of at least this many bytes is
// written with streaming stores, and a compressed row source is expanded through a stage. The
// decoder always uses it; a test passes a smaller largeBlockBytes to run those paths on small
// buffers.
constexpr size_t kLargeBlockBytes = size_t{32} << 20;

// Tokens: b (1-FF) literal; 00 00 a zero byte; 00 n d0 d1 copies n bytes from d back, in
// 4-byte units first (each unit read as it stands before it is stored), then byte by byte.
// Expanded in place: output must already be zero-filled; never fails. A token that begins
// before inputLength is read whole; inputAvailable is how many bytes really exist at input, and
// a token (or a stream) reaching past them ends the expansion there, as does a back-copy
// reaching before the start of the output.
void ExpandPixelStream(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable,
                       uint8_t* output, int32_t outputCapacity);

// The same expansion through `stage` (stageBytes, at least 66 KiB), the output written with
// streaming stores: every byte of it, the stream's and then zeros for the rest, whatever the
// output held before. Only when HaveSse2().
void ExpandPixelStreamStaged(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable, uint8_t* output,
                             int32_t outputCapacity, uint8_t* stage, uint32_t stageBytes);

// The row source of a compressed picture: `size` bytes of zeros with the stream expanded over
// them, whatever rowSource held before, each byte written once (no fill first). Never fails.
void ExpandRowSource(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable, uint8_t* rowSource,
                     int32_t size, size_t largeBlockBytes = kLargeBlockBytes);

// Writes height output rows into bits (rows of width x 1 or width x 3 bytes, padded to 4),
// calling progress (r, height, userData) before each row and (height, height) after the last.
// Done, or Stopped when a progress call returned non-zero.
Outcome ConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                    int32_t bytesPerPixel, uint8_t* bits, ProgressCallback progress, LONG_PTR userData,
                    size_t largeBlockBytes = kLargeBlockBytes);
