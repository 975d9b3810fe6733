// The codecs written plainly, one step at a time as the formats describe them: the references
// the fast routines' output is compared with in the tests and the differential fuzz target,
// and the yardsticks they are raced against in the benchmarks. They take the numbers of the
// LZSS token rule from the codec floor (LzssFormat.h) and nothing else of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reference {

// ExpandLzss (ExpandLzss.h) with a real 4096-byte ring that starts as zeros, one byte at a
// time. Returns the bytes produced.
uint32_t ReferenceExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity);

// ExpandLzss as a simple expander that uses its output as the window: a reference is a
// distance back into what is already out (before the start: the ring's zeros), copied one
// byte at a time. The yardstick for short-period repeats.
void SimpleExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity);

// ExpandLzss as anyone would write it first for speed: the output as its window, one branch a
// token, a reference copied in fixed moves of 8 bytes (where it does not read bytes it writes
// itself: from 8 or more back, or no longer than it lies back), a group of eight literals as
// one move of 8, byte by byte only near the ends and for a reference that repeats itself. The benchmarks' plain peer; the same bytes as ExpandLzss.
void PlainExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity);

// ExpandPixelStream (PixelCodecs.h), with the same stops: a token reaching past inputAvailable,
// or a back-copy reaching before the start of the output, ends the expansion. Returns the
// bytes produced.
uint32_t ReferenceExpandPixelStream(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable,
                                    uint8_t* output, int32_t outputCapacity);

// One stored row of `width` pixels as a DIB row holds it, without the fill to 4 bytes: 8 and
// 24 bits as stored, 16 bits (5-5-5 from bit 11 down, bit 0 unused) widened to 24.
void ReferenceConvertRow(const uint8_t* source, size_t width, int32_t bytesPerPixel, uint8_t* target);

// ConvertRows (PixelCodecs.h) without the progress calls: height output rows into bits, one
// pixel at a time, each row padded with zeros to a multiple of 4.
void ReferenceConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                          int32_t bytesPerPixel, uint8_t* bits);

}  // namespace reference
