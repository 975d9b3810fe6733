// The expansion in pieces (ExpandLzssStream.h). At its edges one token at a time: a literal is
// one store, a group of eight literals (data that does not compress) one move of 8 bytes, a
// reference from 16 or more back one 16-byte and one 2-byte move whatever its length (the
// second may read what the first wrote, at 16 or 17 back, which is the repeat the token means),
// a nearer one its bytes one by one. In between, whole groups go through the groups loop, which
// reads the window from the bytes before the output as the linear buffer keeps them: the lane
// loop, or the run loop after a piece a third of whose groups held a short repeat (a photograph).
//
// Nothing is left past the last byte produced: a token's moves that pass its end are made only
// where later tokens of the same call will rewrite those bytes (room and input for 15 more), and
// the groups loop stops with 40 input bytes and 16 output bytes still to go, which the tokens
// after it produce (see ExpandLzssGroups.h).
#include "ExpandLzssStream.h"

#include "ExpandLzssGroups.h"
#include "LzssFormat.h"
#include "WordAccess.h"

namespace {

constexpr uint32_t kNewFlagDue = 1;  // only the marker bit is left

// Input after a reference from which at least 15 bytes follow, whatever the tokens (the fewest:
// a flag byte and eight literals, then a flag byte of references, five of them and a cut one).
constexpr uint32_t kInputForRewrite = 20;
// Output room a reference's 18-byte moves need so that the bytes past its end are rewritten.
constexpr uint32_t kRoomForRewrite = kLzssMaxMatch + 15;

void CopyBack(uint8_t* dst, uint32_t back, uint32_t n) {
    const uint8_t* src = dst - back;
    for (uint32_t t = 0; t < n; ++t) dst[t] = src[t];
}

struct Piece {
    const uint8_t* input;
    uint32_t inputLength;
    uint8_t* output;
    uint32_t capacity;
    uint32_t start;  // window bytes written before output[0], modulo 4096
    uint32_t i = 0;
    uint32_t j = 0;
};

// Tokens one at a time until the capacity is full, the input holds no whole token, a
// reference is cut by the capacity, or (with `toGroupEnd`) a flag byte is due.
void ExpandTokens(LzssStream* stream, Piece& p, bool toGroupEnd) {
    const uint8_t* input = p.input;
    uint8_t* output = p.output;
    uint32_t i = p.i, j = p.j;
    uint32_t flags = stream->flags;
    while (j < p.capacity && stream->pendingLeft == 0) {
        if (flags <= kNewFlagDue) {
            if (toGroupEnd || i == p.inputLength) break;
            // A group of eight literals (data that does not compress) in one move.
            if (input[i] == kLzssAllLiterals && p.inputLength - i >= 9 && p.capacity - j >= 8) {
                Move<8>(output + j, input + i + 1);
                i += 9;
                j += 8;
                continue;
            }
            flags = 0x100u | input[i++];
        }
        if ((flags & 1u) != 0) {
            if (i == p.inputLength) break;
            output[j++] = input[i++];
        } else {
            if (p.inputLength - i < 2) break;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            i += 2;
            const uint32_t length = LzssReferenceLength(b1);
            const uint32_t back = LzssDistanceBack(LzssReferencePosition(b0, b1), p.start + j);
            const uint32_t room = p.capacity - j;
            const uint32_t n = length < room ? length : room;
            uint8_t* dst = output + j;
            if (back >= 16 && room >= kRoomForRewrite && p.inputLength - i >= kInputForRewrite) {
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
    p.i = i;
    p.j = j;
}

}  // namespace

uint32_t ExpandLzssPiece(LzssStream* stream, const uint8_t* input, uint32_t inputLength, uint32_t* consumed,
                         uint8_t* output, uint32_t outputCapacity) {
    Piece p{input, inputLength, output, outputCapacity, stream->written};
    if (stream->pendingLeft > 0) {
        p.j = stream->pendingLeft < outputCapacity ? stream->pendingLeft : outputCapacity;
        CopyBack(output, stream->pendingBack, p.j);
        stream->pendingLeft -= p.j;
    }
    ExpandTokens(stream, p, true);
    const bool groupDue = stream->flags <= kNewFlagDue && stream->pendingLeft == 0;
    if (groupDue && inputLength - p.i >= kLzssGroupInput && outputCapacity - p.j >= kLzssGroupOutput) {
        // The window position of the byte before output[0] is that of byte start - 1.
        const uintptr_t ring = reinterpret_cast<uintptr_t>(output) - (kLzssFirstWritePosition + p.start - 1);
        LzssGroupCursor cursor{input + p.i, output + p.j, ring};
        const LzssGroupsLoop loop = stream->denseInRepeats ? ChosenRunsLoop() : ChosenLanesLoop();
        loop(cursor, input + (inputLength - kLzssGroupInput), output + (outputCapacity - kLzssGroupOutput));
        p.i = static_cast<uint32_t>(cursor.in - input);
        p.j = static_cast<uint32_t>(cursor.out - output);
        stream->flags = 0;  // the loop ends on a group boundary
        // The next piece's loop, chosen by what this one held as ExpandLzss chooses a stretch's.
        stream->denseInRepeats = DenseInRepeats(cursor);
    }
    ExpandTokens(stream, p, false);
    stream->written = (p.start + p.j) & kLzssWindowMask;
    *consumed = p.i;
    return p.j;
}
