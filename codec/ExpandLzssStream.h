// The LZSS expansion of an SZDD stream (token rule: LzssFormat.h) in pieces, for a reader that
// hands out expanded content as it is asked for it, from input that arrives in chunks.
//
// The window is not a ring of its own: the expansion writes into a linear buffer and reads a
// reference D bytes back (D = 1..4096, from the window position and the count written) straight
// from the bytes before the write point. The caller keeps the 4096 bytes before `output` as the
// window's last 4096 bytes in the order they were written; before the first byte that is 4096
// bytes of the window's starting fill (zeros for ExpandLzss's rule, spaces for LZ32's).
#pragma once

#include <cstdint>

#include "LzssFormat.h"  // the window: kLzssWindowSize bytes

struct LzssStream {
    uint32_t flags = 0;        // flag bits not yet used, a marker bit above the last of them
    uint32_t written = 0;      // bytes written so far, modulo 4096
    uint32_t pendingBack = 0;  // a reference that the capacity cut short: its distance back
    uint32_t pendingLeft = 0;  // and the bytes of it still to write
    bool denseInRepeats = false;  // the last piece's groups called for the run loop
};

// Expands whole tokens of input[0, inputLength) into output[0, outputCapacity) and returns how
// many bytes it wrote; *consumed is how many input bytes it used. A token that input does not
// hold whole is left for the next call, with more input (at the end of the stream: dropped).
// output[-4096, 0) must hold the window as above. Writes no byte at or past output + the count
// it returns, so that it may expand straight into a caller's buffer. Stops when the capacity is
// full or the input holds no whole token.
uint32_t ExpandLzssPiece(LzssStream* stream, const uint8_t* input, uint32_t inputLength, uint32_t* consumed,
                         uint8_t* output, uint32_t outputCapacity);
