// The expansion in pieces (ExpandLzssStream.h), one token at a time. A literal is one store,
// and a group of eight literals (data that does not compress) one move of 8 bytes. A reference
// from 16 or more back is one 16-byte and one 2-byte move whatever its length (the second may
// read what the first wrote, at 16 or 17 back, which is the repeat the token means); a nearer
// one repeats its bytes one by one.
#include "ExpandLzssStream.h"

#include "LzssFormat.h"
#include "WordAccess.h"

namespace {

constexpr uint32_t kNewFlagDue = 1;  // only the marker bit is left

void CopyBack(uint8_t* dst, uint32_t back, uint32_t n) {
    const uint8_t* src = dst - back;
    for (uint32_t t = 0; t < n; ++t) dst[t] = src[t];
}

}  // namespace

uint32_t ExpandLzssPiece(LzssStream* stream, const uint8_t* input, uint32_t inputLength, uint32_t* consumed,
                         uint8_t* output, uint32_t outputCapacity) {
    uint32_t i = 0;
    uint32_t j = 0;
    if (stream->pendingLeft > 0) {
        j = stream->pendingLeft < outputCapacity ? stream->pendingLeft : outputCapacity;
        CopyBack(output, stream->pendingBack, j);
        stream->pendingLeft -= j;
    }
    uint32_t flags = stream->flags;
    const uint32_t start = stream->written;
    while (j < outputCapacity && stream->pendingLeft == 0) {
        if (flags <= kNewFlagDue) {
            if (i == inputLength) break;
            // A group of eight literals (data that does not compress) in one move.
            if (input[i] == kLzssAllLiterals && inputLength - i >= 9 && outputCapacity - j >= 8) {
                Move<8>(output + j, input + i + 1);
                i += 9;
                j += 8;
                continue;
            }
            flags = 0x100u | input[i++];
        }
        if ((flags & 1u) != 0) {
            if (i == inputLength) break;
            output[j++] = input[i++];
        } else {
            if (inputLength - i < 2) break;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            i += 2;
            const uint32_t length = LzssReferenceLength(b1);
            const uint32_t back = LzssDistanceBack(LzssReferencePosition(b0, b1), start + j);
            const uint32_t room = outputCapacity - j;
            const uint32_t n = length < room ? length : room;
            uint8_t* dst = output + j;
            if (back >= 16) {
                Move<16>(dst, dst - back);
                Move<2>(dst + 16, dst - back + 16);
            } else {
                CopyBack(dst, back, n);
            }
            j += n;
            if (n < length) {
                stream->pendingBack = back;
                stream->pendingLeft = length - n;
            }
        }
        flags >>= 1;
    }
    stream->flags = flags;
    stream->written = (start + j) & kLzssWindowMask;
    *consumed = i;
    return j;
}
