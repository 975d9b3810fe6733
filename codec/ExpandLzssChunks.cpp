// LZSS expansion of an SZDD stream (token rule: LzssFormat.h), from input in chunks.
//
// The ring is the output itself. Assumes:
// - output byte j is what the ring holds at (0xFF0 + j) & 0xFFF, so a reference to position P
//   made with j bytes out reads the output D = ((0xFF0 + j - P - 1) & 0xFFF) + 1 back (1..4096),
//   and D stays fixed through the copy;
// - a reference with D > j starts in ring bytes not yet written: those are the starting fill.
//
// Three loops: whole groups while the first window fills (references may read the starting
// fill), whole groups after it (ExpandLzssGroups.h), and an exact one that finishes the stream
// byte by byte. After the first window the stream goes in stretches of input, each through the
// loop that suits what the stretch before it held: the lane loop (SSSE3, or the portable one),
// or, where a third or more of the groups hold a short repeat (a photograph, a noisy scan), the
// run loop. The first two keep the room kLzssGroupInput and kLzssGroupOutput say, so no stop
// rule fires inside a group and the exact loop rewrites whatever a group stored past its last
// byte (up to 17 bytes; see ExpandLzssGroups.h).
//
// Chunks: the group loops run over a chunk as far as it holds whole groups with their reserve;
// the rest is held, and the next chunk's first bytes are added to it until the loops can take
// a group from it, then they go on in the chunk itself. A group or its reserve may so straddle
// two chunks, but the loops only ever stop at a group boundary, and where they stop for input
// they leave at least kLzssGroupInput - 17 = 40 bytes, as over a whole stream: the exact loop
// at the end gets what it gets there. Once the output has no room for a group, the exact loop
// takes the rest as soon as kLzssHeldInput bytes of it are there.

#include "ExpandLzssChunks.h"

#include <cstring>

#include "ExpandLzssGroups.h"
#include "LzssCopies.h"
#include "LzssFormat.h"

using namespace lzsscopies;

namespace {

// Fewer than kLzssGroupOutput bytes of room need fewer than 9 / 8 input bytes each.
static_assert(kLzssHeldInput * 8 / 9 >= kLzssGroupOutput + kLzssMaxMatch, "held input fills the last output bytes");
static_assert(kLzssHeldInput >= 2 * kLzssGroupInput, "held input takes a group with its reserve");

// The address window positions count from for an output whose byte j lies at base + j.
inline uintptr_t RingOf(uintptr_t base) { return base - (kLzssFirstWritePosition - 1); }

inline bool RoomForGroups(const LzssChunks& c) { return c.capacity - c.produced >= kLzssGroupOutput; }

// Whole groups from a whole window out to the last room for one, stretch by stretch. With
// `runs` null the lane loop takes every stretch.
void ExpandStretches(LzssChunks& c, LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    LzssGroupsLoop next = c.next;
    while (cursor.in <= inLast && cursor.out <= outLast) {
        const uint8_t* stretchLast = static_cast<size_t>(inLast - cursor.in) > c.stretch ? cursor.in + c.stretch : inLast;
        cursor.groups = 0;
        cursor.repeatGroups = 0;
        next(cursor, stretchLast, outLast);
        if (c.runs != nullptr) next = DenseInRepeats(cursor) ? c.runs : c.lanes;
    }
    c.next = next;
}

// Whole groups of input[0, inputLength) while a group with its reserve and room for its output
// remain; returns the input bytes used (up to a group boundary).
uint32_t ExpandGroups(LzssChunks& c, const uint8_t* input, uint32_t inputLength) {
    uint8_t* const output = c.output;
    const uint32_t outputCapacity = c.capacity;
    uint32_t i = 0;
    uint32_t j = c.produced;

    while (j < kLzssWindowSize && inputLength - i >= kLzssGroupInput && outputCapacity - j >= kLzssGroupOutput) {
        uint32_t flags = input[i++];
        if (flags == kLzssAllLiterals) {
            std::memcpy(output + j, input + i, 8);
            i += 8;
            j += 8;
            continue;
        }
        for (int k = 0; k < 8; ++k, flags >>= 1) {
            uint8_t* dst = output + j;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            if (flags & 1u) {
                *dst = b0;
                ++i;
                ++j;
                continue;
            }
            const uint32_t position = LzssReferencePosition(b0, b1);
            const uint32_t length = LzssReferenceLength(b1);
            const uint32_t back = LzssDistanceBack(position, j);
            i += 2;
            if (back >= 16 && back <= j) {
                // Moves of 16 and 2 bytes cover every length. The first reads only bytes
                // already written; so does the second, which may read its first two bytes from
                // the first move (16 or 17 back) or from before the reference.
                Move<16>(dst, dst - back);
                Move<kLzssMaxMatch - 16>(dst + 16, dst - back + 16);
            } else if (back <= j) {
                CopyNear(dst, back, length);
            } else {
                // The source starts in window positions not yet written.
                for (uint32_t t = 0; t < length; ++t) {
                    const uint32_t at = j + t;
                    dst[t] = at >= back ? output[at - back] : kLzssWindowFill;
                }
            }
            j += length;
        }
    }

    // From a whole window out, every reference reads output bytes.
    if (j >= kLzssWindowSize && inputLength - i >= kLzssGroupInput && outputCapacity - j >= kLzssGroupOutput) {
        LzssGroupCursor cursor{input + i, output + j, RingOf(reinterpret_cast<uintptr_t>(output))};
        ExpandStretches(c, cursor, input + (inputLength - kLzssGroupInput), output + (outputCapacity - kLzssGroupOutput));
        i = static_cast<uint32_t>(cursor.in - input);
        j = static_cast<uint32_t>(cursor.out - output);
    }
    c.produced = j;
    return i;
}

// The last bytes of input or output: every stop rule, byte by byte, from a group boundary (a
// flag byte is due) with j bytes out. Returns the bytes out then.
uint32_t ExpandExact(uint8_t* output, uint32_t outputCapacity, uint32_t j, const uint8_t* input, uint32_t inputLength) {
    uint32_t i = 0;
    uint32_t flags = 0;
    uint32_t bit = 0;
    while (j < outputCapacity && i < inputLength) {
        if (bit == 0) flags = input[i++];
        if (LzssIsLiteral(flags, bit)) {
            if (i == inputLength) break;
            output[j++] = input[i++];
        } else {
            if (inputLength - i < 2) break;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            i += 2;
            const uint32_t position = LzssReferencePosition(b0, b1);
            const uint32_t length = LzssReferenceLength(b1);
            const uint32_t back = LzssDistanceBack(position, j);
            for (uint32_t t = 0; t < length && j < outputCapacity; ++t, ++j)  // the capacity drops the rest
                output[j] = j >= back ? output[j - back] : kLzssWindowFill;
        }
        bit = (bit + 1) & 7u;
    }
    return j;
}

// Adds up to `length` bytes of input to those held; returns how many it took.
uint32_t Hold(LzssChunks& c, const uint8_t* input, uint32_t length) {
    const uint32_t room = kLzssHeldInput - c.heldLength;
    const uint32_t take = length < room ? length : room;
    if (take > 0) std::memcpy(c.held + c.heldLength, input, take);
    c.heldLength += take;
    return take;
}

}  // namespace

void StartLzssChunksWith(LzssChunks* chunks, LzssGroupsLoop lanes, LzssGroupsLoop runs, uint32_t stretch,
                         uint8_t* output, uint32_t outputCapacity) {
    chunks->output = output;
    chunks->capacity = outputCapacity;
    chunks->produced = 0;
    chunks->lanes = lanes;
    chunks->runs = runs;
    chunks->next = lanes;
    chunks->stretch = stretch;
    chunks->heldLength = 0;
    chunks->finished = false;
}

void ExpandLzssChunk(LzssChunks* chunks, const uint8_t* input, uint32_t inputLength) {
    LzssChunks& c = *chunks;
    while (inputLength > 0 && !c.finished) {
        if (!RoomForGroups(c)) {
            // Only the exact loop is left: it runs once it has all it can use.
            const uint32_t took = Hold(c, input, inputLength);
            input += took;
            inputLength -= took;
            if (c.heldLength == kLzssHeldInput) FinishLzssChunks(chunks);
            return;
        }
        if (c.heldLength == 0) {
            // Straight from the chunk; what it leaves is held.
            const uint32_t used = ExpandGroups(c, input, inputLength);
            input += used;
            inputLength -= used;
            if (RoomForGroups(c)) {
                Hold(c, input, inputLength);  // less than a group with its reserve
                return;
            }
            continue;
        }
        // Held bytes and the chunk's first ones together, until the loops take a group.
        const uint32_t before = c.heldLength;
        const uint32_t took = Hold(c, input, inputLength);
        input += took;
        inputLength -= took;
        const uint32_t used = ExpandGroups(c, c.held, c.heldLength);
        if (used >= before) {
            // The loops reached into the chunk's bytes: go on in the chunk itself.
            const uint32_t unused = c.heldLength - used;
            input -= unused;
            inputLength += unused;
            c.heldLength = 0;
        } else if (used > 0) {
            std::memmove(c.held, c.held + used, c.heldLength - used);
            c.heldLength -= used;
        }
    }
}

uint32_t FinishLzssChunks(LzssChunks* chunks) {
    LzssChunks& c = *chunks;
    if (!c.finished) {
        c.produced = ExpandExact(c.output, c.capacity, c.produced, c.held, c.heldLength);
        c.heldLength = 0;
        c.finished = true;
    }
    return c.produced;
}
