// The plug-ins' own LZSS expansion of an SZDD stream.
//
// A stream is groups of one flag byte and up to eight tokens; flag bit k (LSB first) set = a
// literal byte, clear = a reference B0 B1 naming the absolute window position
// B0 | ((B1 & 0xF0) << 4) and the length (B1 & 0x0F) + 3. The window is a 4096-byte ring that
// starts as zeros (LZ32 starts it as spaces: the two agree on every stream that never reads a
// window byte before it is written), with the write position at 0xFF0.
//
// Never fails, reports nothing, allocates nothing; bytes after the last one produced keep
// what they held. No byte at or past inputLength is read, none at or past outputCapacity written.
#pragma once

#include <cstdint>

void ExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity);

// How many bytes ExpandLzss would produce from the stream, counted up to `limit` (the result is
// at most `limit`); nothing is written. Tells whether a cut stream still yields a header whole.
uint32_t LzssOutputLength(const uint8_t* input, uint32_t inputLength, uint32_t limit);
