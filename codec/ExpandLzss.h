// The plug-ins' own LZSS expansion of an SZDD stream.
//
// The token rule is LzssFormat.h's; the ring starts as zeros (kLzssWindowFill).
//
// Never fails, reports nothing, allocates nothing; bytes after the last one produced keep
// what they held. No byte at or past inputLength is read, none at or past outputCapacity written.
#pragma once

#include <cstdint>

void ExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity);

// How many bytes ExpandLzss would produce from the stream, counted up to `limit` (the result is
// at most `limit`); nothing is written. Tells whether a cut stream still yields a header whole.
uint32_t LzssOutputLength(const uint8_t* input, uint32_t inputLength, uint32_t limit);
