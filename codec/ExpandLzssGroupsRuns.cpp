// The groups loop for dense short references (a photograph: four tokens in five literals, and
// references of 3 to 5 bytes, most a pixel or two back). The lane loops spend about as much on
// such a group as on one of long references, for a tenth of the output; here a group costs
// what its tokens do. The tokens go as runs: the literals before the next reference are one
// 8-byte move whatever their count (the flag byte's trailing ones say how many), and a
// reference that does not read bytes it writes itself is one 8-byte move, the common case.
#include "ExpandLzssGroups.h"

#include "LzssCopies.h"

using namespace lzsscopies;

void ExpandFarGroupsRuns(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    const uintptr_t ring = cursor.ring;
    uint32_t groups = 0, repeatGroups = 0;
    while (in <= inLast && out <= outLast) {
        uint32_t flags = *in++;
        groups += flags != kLzssAllLiterals;
        uint32_t repeats = 0;
        uint32_t left = kLzssTokensPerFlagByte;
        for (;;) {
            // The literals before the next reference (all that are left when none follows: the
            // flag bits past the group's are clear, so the count stops at its end).
            const auto run = static_cast<uint32_t>(__builtin_ctz(~flags));
            Move<8>(out, in);
            in += run;
            out += run;
            left -= run;
            if (left == 0) break;
            flags >>= run;
            const uint8_t b0 = in[0], b1 = in[1];
            in += 2;
            const uint32_t position = LzssReferencePosition(b0, b1);
            const uint32_t length = LzssReferenceLength(b1);
            const uint32_t back =
                ((static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) - ring) - position) & kLzssWindowMask) + 1;
            repeats |= static_cast<uint32_t>(back < 16) & static_cast<uint32_t>(length <= 8);
            if (__builtin_expect(back >= length || back >= 16, 1)) {
                // Its bytes lie all before it: moves of 8, 16 and 2 read only them (and bytes
                // past its end that later tokens rewrite), each loaded before it is stored.
                if (__builtin_expect(length <= 8, 1)) {
                    Move<8>(out, out - back);
                } else {
                    Move<16>(out, out - back);
                    Move<kLzssMaxMatch - 16>(out + 16, out - back + 16);
                }
            } else {
                CopyRepeat(out, back, length);
            }
            out += length;
            flags >>= 1;
            if (--left == 0) break;
        }
        repeatGroups += repeats;
    }
    cursor.in = in;
    cursor.out = out;
    cursor.groups += groups;
    cursor.repeatGroups += repeatGroups;
}
