// LZSS expansion of an SZDD stream (format: ExpandLzss.h).
//
// The ring is the output itself. Assumes:
// - output byte j is what the ring holds at (0xFF0 + j) & 0xFFF, so a reference to position P
//   made with j bytes out reads the output D = ((0xFF0 + j - P - 1) & 0xFFF) + 1 back (1..4096),
//   and D stays fixed through the copy;
// - a reference with D > j starts in ring bytes not yet written: those are the local window's
//   zeros, which is never written.
//
// Three loops: whole groups while the first window fills (references may read the starting
// fill), whole groups after it (ExpandLzssGroups.h; a large output through a stage in the
// cache), and an exact one that finishes the stream byte by byte. The first two keep the room
// kLzssGroupInput and kLzssGroupOutput say, so no stop rule fires inside a group and the exact
// loop rewrites whatever a group stored past its last byte (up to 17 bytes; see
// ExpandLzssGroups.h).

#include "ExpandLzss.h"

#include <cstring>

#include "ExpandLzssGroups.h"
#include "Holders.h"
#include "LzssCopies.h"
#include "ProcessorFeatures.h"
#include "StreamingStores.h"
#include "WordAccess.h"

using namespace lzsscopies;

namespace {

inline uint32_t PositionOf(uint8_t b0, uint8_t b1) { return b0 | ((b1 & 0xF0u) << 4); }
inline uint32_t LengthOf(uint8_t b1) { return (b1 & 0x0Fu) + kMinLength; }

// How far back in the output the window position lies, 1..4096, with j bytes out.
inline uint32_t DistanceBack(uint32_t position, uint32_t j) {
    return ((kFirstWritePosition + j - position - 1) & kWindowMask) + 1;
}

// The address window positions count from for an output whose byte j lies at base + j.
inline uintptr_t RingOf(uintptr_t base) { return base - (kFirstWritePosition - 1); }

using GroupsLoop = void (*)(LzssGroupCursor&, const uint8_t*, const uint8_t*);

// An output this big is far larger than the caches: written in place, every line written is
// first read from memory. Through a stage that stays in the cache, written out behind the
// expansion with streaming stores, it is written once and never read.
constexpr uint32_t kStagedOutputBytes = uint32_t{8} << 20;
constexpr uint32_t kStageBytes = 64 * 1024;

// The groups from output byte j on, through the stage. Returns the output position reached;
// every byte before it is in the output (FinishStreamingStores() done).
uint32_t ExpandStaged(GroupsLoop groups, const uint8_t*& in, const uint8_t* inLast, uint8_t* output, uint32_t j,
                      uint32_t jLast, uint8_t* stage, uint32_t stageBytes) {
    const auto address = reinterpret_cast<uintptr_t>(output);
    const uint32_t piece = stageBytes / 8;  // expanded between two write-outs
    const uint32_t room = stageBytes - kLzssGroupOutput;
    // The stage holds output bytes from `first` on; the 4096 before j are the window.
    uint32_t first = j - kWindowSize;
    std::memcpy(stage, output + first, kWindowSize);
    uint32_t written = j;  // output bytes before this are in the output
    for (;;) {
        uint32_t pause = j + piece;
        if (pause > first + room) pause = first + room;
        if (pause > jLast) pause = jLast;
        LzssGroupCursor cursor{in, stage + (j - first), RingOf(reinterpret_cast<uintptr_t>(stage) - first)};
        groups(cursor, inLast, stage + (pause - first));
        const uint8_t* const pieceStart = in;
        in = cursor.in;
        j = static_cast<uint32_t>(cursor.out - stage) + first;
        const bool more = in <= inLast && j <= jLast;
        // The input of the next piece, asked for as far as the last one reached, so that it
        // arrives while the stage is written out.
        if (more) {
            const size_t ahead = static_cast<size_t>(in - pieceStart);
            const size_t left = static_cast<size_t>(inLast - in);
            for (size_t k = 0; k < (ahead < left ? ahead : left); k += 64) __builtin_prefetch(in + k, 0, 1);
        }
        // Whole lines of the output only, while more follows: a streaming store to part of a
        // line costs a read of the rest.
        const uint32_t end = more ? j - static_cast<uint32_t>((address + j) % 64) : j;
        CopyRowStreaming(stage + (written - first), end - written, output + written);
        written = end;
        if (!more) break;
        if (j + piece > first + room) {
            // The window and the bytes not yet written out go to the front of the stage.
            const uint32_t from = written - kWindowSize;
            std::memmove(stage, stage + (from - first), j - from);
            first = from;
        }
    }
    FinishStreamingStores();
    return j;
}

// The groups from output byte j on, once a whole window is out; through a stage of stageBytes
// when that is not 0 and can be had. Returns the position reached.
uint32_t ExpandAfterFirstWindow(GroupsLoop groups, uint32_t stageBytes, const uint8_t*& in, const uint8_t* inLast,
                                uint8_t* output, uint32_t j, uint32_t jLast) {
    if (stageBytes != 0 && HaveSse2()) {
        WorkBufferHolder stage(stageBytes);
        if (stage.Allocated()) return ExpandStaged(groups, in, inLast, output, j, jLast, stage.Get(), stageBytes);
    }
    LzssGroupCursor cursor{in, output + j, RingOf(reinterpret_cast<uintptr_t>(output))};
    groups(cursor, inLast, output + jLast);
    in = cursor.in;
    return static_cast<uint32_t>(cursor.out - output);
}

void Expand(GroupsLoop groups, uint32_t stageBytes, const uint8_t* input, uint32_t inputLength, uint8_t* output,
            uint32_t outputCapacity);

}  // namespace

void ExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    // The processor is asked only where the expansion may reach the groups loop.
    const bool reachesGroups = outputCapacity > kWindowSize + kLzssGroupOutput && inputLength > kLzssGroupInput;
    const GroupsLoop groups = reachesGroups && HaveSsse3() ? ExpandFarGroupsSsse3 : ExpandFarGroups;
    Expand(groups, outputCapacity >= kStagedOutputBytes ? kStageBytes : 0, input, inputLength, output, outputCapacity);
}

void ExpandLzssThrough(LzssGroupsPath path, uint32_t stageBytes, const uint8_t* input, uint32_t inputLength,
                       uint8_t* output, uint32_t outputCapacity) {
    Expand(path == LzssGroupsPath::kSsse3 ? ExpandFarGroupsSsse3 : ExpandFarGroups, stageBytes, input, inputLength,
           output, outputCapacity);
}

namespace {

void Expand(GroupsLoop groups, uint32_t stageBytes, const uint8_t* input, uint32_t inputLength, uint8_t* output,
            uint32_t outputCapacity) {
    uint8_t window[kWindowSize];
    std::memset(window, 0, sizeof window);

    uint32_t i = 0;
    uint32_t j = 0;

    while (j < kWindowSize && inputLength - i >= kLzssGroupInput && outputCapacity - j >= kLzssGroupOutput) {
        uint32_t flags = input[i++];
        if (flags == 0xFF) {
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
            const uint32_t position = PositionOf(b0, b1);
            const uint32_t length = LengthOf(b1);
            const uint32_t back = DistanceBack(position, j);
            i += 2;
            if (back >= 16 && back <= j) {
                // Moves of 16 and 2 bytes cover every length. The first reads only bytes
                // already written; so does the second, which may read its first two bytes from
                // the first move (16 or 17 back) or from before the reference.
                Move<16>(dst, dst - back);
                Move<kMaxLength - 16>(dst + 16, dst - back + 16);
            } else if (back <= j) {
                CopyNear(dst, back, length);
            } else {
                // The source starts in window positions not yet written.
                for (uint32_t t = 0; t < length; ++t) {
                    const uint32_t at = j + t;
                    dst[t] = at >= back ? output[at - back] : window[(position + t) & kWindowMask];
                }
            }
            j += length;
        }
    }

    // From a whole window out, every reference reads output bytes.
    if (j >= kWindowSize && inputLength - i >= kLzssGroupInput && outputCapacity - j >= kLzssGroupOutput) {
        const uint8_t* in = input + i;
        j = ExpandAfterFirstWindow(groups, stageBytes, in, input + (inputLength - kLzssGroupInput), output, j,
                                   outputCapacity - kLzssGroupOutput);
        i = static_cast<uint32_t>(in - input);
    }

    // The last bytes of input or output: every stop rule, byte by byte. The loops above end
    // on a group boundary, so a flag byte is due.
    uint32_t flags = 0;
    uint32_t bit = 0;
    while (j < outputCapacity && i < inputLength) {
        if (bit == 0) flags = input[i++];
        if ((flags >> bit) & 1u) {
            if (i == inputLength) return;
            output[j++] = input[i++];
            if (j == outputCapacity || i == inputLength) return;
        } else {
            if (inputLength - i < 2) return;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            i += 2;
            uint32_t position = PositionOf(b0, b1);
            const uint32_t length = LengthOf(b1);
            const uint32_t back = DistanceBack(position, j);
            for (uint32_t t = 0; t < length; ++t) {
                output[j] = j >= back ? output[j - back] : window[position];
                position = (position + 1) & kWindowMask;
                if (++j == outputCapacity) return;  // the rest of the reference is dropped
            }
        }
        bit = (bit + 1) & 7u;
    }
}

}  // namespace
