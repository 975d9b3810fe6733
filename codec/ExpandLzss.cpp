// LZSS expansion of an SZDD stream (token rule: LzssFormat.h).
//
// The ring is the output itself. Assumes:
// - output byte j is what the ring holds at (0xFF0 + j) & 0xFFF, so a reference to position P
//   made with j bytes out reads the output D = ((0xFF0 + j - P - 1) & 0xFFF) + 1 back (1..4096),
//   and D stays fixed through the copy;
// - a reference with D > j starts in ring bytes not yet written: those are the local window's
//   zeros, which is never written.
//
// Three loops: whole groups while the first window fills (references may read the starting
// fill), whole groups after it (ExpandLzssGroups.h), and an exact one that finishes the stream
// byte by byte. After the first window the stream goes in stretches of kStretchInput bytes,
// each through the loop that suits what the stretch before it held: the lane loop (SSSE3, or
// the portable one), or, where a third or more of the groups hold a short repeat (a photograph,
// a noisy scan), the run loop. The first two keep the room kLzssGroupInput and kLzssGroupOutput say, so no stop
// rule fires inside a group and the exact loop rewrites whatever a group stored past its last
// byte (up to 17 bytes; see ExpandLzssGroups.h).

#include "ExpandLzss.h"

#include <cstring>

#include "ExpandLzssGroups.h"
#include "LzssFormat.h"
#include "LzssCopies.h"
#include "ProcessorFeatures.h"
#include "WordAccess.h"

using namespace lzsscopies;

namespace {

// The address window positions count from for an output whose byte j lies at base + j.
inline uintptr_t RingOf(uintptr_t base) { return base - (kLzssFirstWritePosition - 1); }

using GroupsLoop = void (*)(LzssGroupCursor&, const uint8_t*, const uint8_t*);

// Input bytes a stretch: some 1500 groups, enough to judge the next by, short enough to follow
// a picture from a flat region into a noisy one.
constexpr uint32_t kStretchInput = 16384;

// Whether the groups counted call for the run loop: a third or more with a short repeat.
inline bool DenseInRepeats(const LzssGroupCursor& cursor) { return cursor.repeatGroups * 3 >= cursor.groups && cursor.groups != 0; }

// Whole groups from a whole window out to the last room for one, stretch by stretch. `lanes`
// is the lane loop; with `runs` null it takes every stretch.
void ExpandStretches(GroupsLoop lanes, GroupsLoop runs, uint32_t stretch, LzssGroupCursor& cursor, const uint8_t* inLast,
                     const uint8_t* outLast) {
    GroupsLoop next = lanes;
    while (cursor.in <= inLast && cursor.out <= outLast) {
        const uint8_t* stretchLast = static_cast<size_t>(inLast - cursor.in) > stretch ? cursor.in + stretch : inLast;
        cursor.groups = 0;
        cursor.repeatGroups = 0;
        next(cursor, stretchLast, outLast);
        if (runs != nullptr) next = DenseInRepeats(cursor) ? runs : lanes;
    }
}

void Expand(GroupsLoop groups, GroupsLoop runs, uint32_t stretch, const uint8_t* input, uint32_t inputLength,
            uint8_t* output, uint32_t outputCapacity) {
    uint8_t window[kLzssWindowSize];
    std::memset(window, kLzssWindowFill, sizeof window);

    uint32_t i = 0;
    uint32_t j = 0;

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
                    dst[t] = at >= back ? output[at - back] : window[(position + t) & kLzssWindowMask];
                }
            }
            j += length;
        }
    }

    // From a whole window out, every reference reads output bytes.
    if (j >= kLzssWindowSize && inputLength - i >= kLzssGroupInput && outputCapacity - j >= kLzssGroupOutput) {
        LzssGroupCursor cursor{input + i, output + j, RingOf(reinterpret_cast<uintptr_t>(output))};
        ExpandStretches(groups, runs, stretch, cursor, input + (inputLength - kLzssGroupInput),
                        output + (outputCapacity - kLzssGroupOutput));
        i = static_cast<uint32_t>(cursor.in - input);
        j = static_cast<uint32_t>(cursor.out - output);
    }

    // The last bytes of input or output: every stop rule, byte by byte. The loops above end
    // on a group boundary, so a flag byte is due.
    uint32_t flags = 0;
    uint32_t bit = 0;
    while (j < outputCapacity && i < inputLength) {
        if (bit == 0) flags = input[i++];
        if (LzssIsLiteral(flags, bit)) {
            if (i == inputLength) return;
            output[j++] = input[i++];
            if (j == outputCapacity || i == inputLength) return;
        } else {
            if (inputLength - i < 2) return;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            i += 2;
            uint32_t position = LzssReferencePosition(b0, b1);
            const uint32_t length = LzssReferenceLength(b1);
            const uint32_t back = LzssDistanceBack(position, j);
            for (uint32_t t = 0; t < length; ++t) {
                output[j] = j >= back ? output[j - back] : window[position];
                position = (position + 1) & kLzssWindowMask;
                if (++j == outputCapacity) return;  // the rest of the reference is dropped
            }
        }
        bit = (bit + 1) & 7u;
    }
}

}  // namespace

void ExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    // The processor is asked only where the expansion may reach the groups loop.
    const bool reachesGroups = outputCapacity > kLzssWindowSize + kLzssGroupOutput && inputLength > kLzssGroupInput;
    const GroupsLoop groups = reachesGroups && HaveSsse3() ? ExpandFarGroupsSsse3 : kLanesWithoutSsse3;
    Expand(groups, ExpandFarGroupsRuns, kStretchInput, input, inputLength, output, outputCapacity);
}

void ExpandLzssThrough(LzssGroupsPath path, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                       uint32_t outputCapacity, uint32_t stretch) {
    if (path == LzssGroupsPath::kChosen) {
        const GroupsLoop groups = HaveSsse3() ? ExpandFarGroupsSsse3 : kLanesWithoutSsse3;
        Expand(groups, ExpandFarGroupsRuns, stretch != 0 ? stretch : kStretchInput, input, inputLength, output,
               outputCapacity);
        return;
    }
    const GroupsLoop groups = path == LzssGroupsPath::kRuns             ? ExpandFarGroupsRuns
                              : path == LzssGroupsPath::kSsse3          ? ExpandFarGroupsSsse3
                              : path == LzssGroupsPath::kSsse3Addresses ? ExpandFarGroupsSsse3Addresses
                                                                         : ExpandFarGroups;
    Expand(groups, nullptr, kStretchInput, input, inputLength, output, outputCapacity);
}
