// The groups loop on any processor: a literal and a reference from 16 or more back take the same
// moves, picked by arithmetic instead of a branch (text gives no pattern to predict literals by).
#include "ExpandLzssGroups.h"

#include "LzssCopies.h"

using namespace lzsscopies;

void ExpandFarGroups(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    const uintptr_t ring = cursor.ring;
    uint32_t groups = 0, repeatGroups = 0;
    while (in <= inLast && out <= outLast) {
        uint32_t flags = *in;
        if (flags == kLzssAllLiterals) {
            CopyLiteralGroups(in, inLast, out, outLast);
            continue;
        }
        ++in;
        ++groups;
        uint32_t repeats = 0;
        for (int k = 0; k < 8; ++k, flags >>= 1) {
            const uint32_t b0 = in[0];
            const uint32_t b1 = in[1];
            const uint32_t position = LzssReferencePosition(static_cast<uint8_t>(b0), static_cast<uint8_t>(b1));
            const uint32_t length = LzssReferenceLength(static_cast<uint8_t>(b1));
            const uint32_t back = ((static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) - ring) - position) & kLzssWindowMask) + 1;
            const uint32_t literal = flags & 1u;
            if (__builtin_expect((literal | static_cast<uint32_t>(back >= 16)) != 0, 1)) {
                // Both take a reference's moves (a literal's reads output bytes 1..4096 back,
                // all there, and is rewritten); then the literal's byte goes at out or, for a
                // reference, just past its end, where the next token writes. The moves read
                // only bytes already written, the second perhaps from the first (16 or 17 back).
                const uint32_t advance = length ^ ((length ^ 1u) & (0u - literal));
                Move<16>(out, out - back);
                Move<kLzssMaxMatch - 16>(out + 16, out - back + 16);
                out[advance ^ literal] = static_cast<uint8_t>(b0);
                in += 2 - literal;
                out += advance;
                continue;
            }
            CopyNear(out, back, length);
            repeats |= static_cast<uint32_t>(length <= 8);
            in += 2;
            out += length;
        }
        repeatGroups += repeats;
    }
    cursor.in = in;
    cursor.out = out;
    cursor.groups += groups;
    cursor.repeatGroups += repeatGroups;
}
