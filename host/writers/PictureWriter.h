// Writers of the picture formats the picture plug-in reads: AMP, CMP and CP2 (stored or
// compressed pixel block), and the CP2 token stream. Wrap a CMP or CP2 in an SZDD container
// with WriteSzdd (ArchiveWriter.h) to make a GMP. Used by the CLI (encode) and the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteFields.h"

namespace writers {

// A picture as it is stored: `height` rows of `width` pixels at `bitDepth` bits, row r
// beginning r x rowLength bytes into `rows` (row 0 is the bottom row of the bitmap).
// 8-bit pixels index `palette` (4 bytes an entry: blue, green, red, 0); 16-bit pixels are
// little-endian words with blue in bits 11-15, green in 6-10, red in 1-5; 24-bit pixels are
// blue, green, red bytes.
struct StoredPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitDepth = 8;   // 8, 16 or 24
    int32_t rowLength = 0;  // bytes from one stored row to the next
    Bytes palette;          // 8 bits only
    Bytes rows;             // rowLength x height bytes
};

// The row length the formats use: width x bytes per pixel rounded up to 4.
int32_t PaddedRowLength(int32_t width, int32_t bitDepth);

// A picture of the given size and depth with pseudo-random pixels (and, at 8 bits, a palette
// of paletteEntries random colours and indices below it; 0 entries gives index 0 everywhere).
// Padding bytes are zero. The same seed gives the same picture.
StoredPicture PatternPicture(int32_t width, int32_t height, int32_t bitDepth, uint32_t seed,
                             int32_t paletteEntries = 256);

// AMP (8 or 24 bits): 54-byte header, the palette (its entries count), the rows.
Bytes WriteAmp(const StoredPicture& picture);

// CMP (8, 16 or 24 bits; rowLength must be the padded one, which tells the depth):
// 32-byte header, the palette at 8 bits, the rows. colorCount defaults to the palette's entries.
Bytes WriteCmp(const StoredPicture& picture, int32_t colorCount = -1);

enum class PixelBlock {
    Stored,      // the rows as they are
    Compressed,  // streamLength, reserved, EncodePixelStream(rows)
};

// CP2 (8, 16 or 24 bits; any rowLength, written as rowStep = -rowLength): 32-byte header,
// at 8 bits a 256-entry palette (shorter ones filled out with zero entries), then the pixel
// block. extraFlags is or-ed into the flags field above bits 0-3.
Bytes WriteCp2(const StoredPicture& picture, PixelBlock block = PixelBlock::Stored, uint32_t extraFlags = 0);

// A token stream that expands, by the copy rule, to exactly `data`: literals, zero literals
// and back-copies that never reach before the start and never come from fewer than 4 bytes
// back (which the rule would not copy as plain bytes).
Bytes EncodePixelStream(const uint8_t* data, size_t size);
inline Bytes EncodePixelStream(const Bytes& data) { return EncodePixelStream(data.data(), data.size()); }

}  // namespace writers
