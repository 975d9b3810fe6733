// The main loops of ExpandLzss once a whole window is out: every reference then reads output
// bytes, never the window's starting fill. Whole groups (a flag byte and eight tokens) at a
// time; ExpandLzss.cpp keeps the room they need and finishes the stream byte by byte.
#pragma once

#include <cstdint>

#include "ExpandLzssChunks.h"

// Where the expansion stands: the next input byte (a flag byte is due) and the next output byte.
// `ring` is the address the window positions count from: (out - ring) & 0xFFF is the window
// position of the byte before out, so a reference to position P reads the output
// ((out - ring - P) & 0xFFF) + 1 bytes back.
//
// `groups` and `repeatGroups` count, as the loops go, the groups that are not eight literals and
// those of them with a short repeat (a reference of at most 8 bytes from 1 to 15 back): what
// ExpandLzss chooses the next stretch's loop by. The SSSE3 run loop counts in `repeatGroups` its
// references from 1 to 15 back instead (it does not follow groups as it copies); a group has
// one such reference or more where it holds a short repeat, so both say whether a stretch is dense
// in them.
struct LzssGroupCursor {
    const uint8_t* in;
    uint8_t* out;
    uintptr_t ring;
    uint32_t groups = 0;
    uint32_t repeatGroups = 0;
};

// Input and output a group may need, and what the loops keep beyond it: 17 input bytes (a flag
// byte and eight references) and 144 + 16 output bytes (eight references of 18, and the 16 a
// move may pass its end), and 40 input bytes more, so that the exact loop after them produces
// at least 34 bytes and rewrites whatever they stored past the last byte produced.
constexpr uint32_t kLzssGroupInput = 1 + 8 * 2 + 40;
constexpr uint32_t kLzssGroupOutput = 8 * 18 + 16;

// Expand whole groups while cursor.in <= inLast and cursor.out <= outLast, where the last
// kLzssGroupInput input and kLzssGroupOutput output bytes begin. Assumes the 4096 bytes before
// cursor.out are output already. A token may store up to 17 bytes past its end; later tokens,
// or the exact loop, rewrite them before anything reads them.
void ExpandFarGroups(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
// The same bytes, eight tokens worked out at once with SSSE3; only when HaveSsse3(). The second
// always takes the form for an input far from the output (whole addresses, not offsets).
void ExpandFarGroupsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
void ExpandFarGroupsSsse3Addresses(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
// The same bytes, token runs at a time (ExpandLzssGroupsRuns.cpp): the loop for stretches dense
// in short references, on any processor; the second, with SSSE3 (ExpandLzssGroupsRunsSsse3.cpp),
// only when HaveSsse3().
void ExpandFarGroupsRuns(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
void ExpandFarGroupsRunsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
// The lane loop and the SSSE3 run loop with WebAssembly SIMD (ExpandLzssGroupsWasm.cpp,
// ExpandLzssGroupsRunsSsse3.cpp), in a build with -msimd128. The loops without SSSE3 are chosen
// when the code is compiled: those where the build has WebAssembly SIMD (a browser without it
// does not load the module at all), else the portable ones.
#if defined(__wasm_simd128__)
void ExpandFarGroupsWasm(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
void ExpandFarGroupsRunsWasm(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast);
constexpr void (*kLanesWithoutSsse3)(LzssGroupCursor&, const uint8_t*, const uint8_t*) = ExpandFarGroupsWasm;
constexpr void (*kRunsWithoutSsse3)(LzssGroupCursor&, const uint8_t*, const uint8_t*) = ExpandFarGroupsRunsWasm;
#else
constexpr void (*kLanesWithoutSsse3)(LzssGroupCursor&, const uint8_t*, const uint8_t*) = ExpandFarGroups;
constexpr void (*kRunsWithoutSsse3)(LzssGroupCursor&, const uint8_t*, const uint8_t*) = ExpandFarGroupsRuns;
#endif

// The loops this processor takes (the SSSE3 ones where it has SSSE3; asked once, since a
// virtual machine may trap the question): the lane loop, and the run loop beside it.
LzssGroupsLoop ChosenLanesLoop();
LzssGroupsLoop ChosenRunsLoop();

// Whether the groups a loop counted call for the run loop next: a third or more with a short
// repeat.
inline bool DenseInRepeats(const LzssGroupCursor& cursor) {
    return cursor.groups != 0 && cursor.repeatGroups * 3 >= cursor.groups;
}

// For the tests and the fuzz targets: ExpandLzss through the chosen groups loop alone (the SSSE3
// ones only when HaveSsse3()), whatever the processor and the stream, or (kChosen) as
// ExpandLzss itself chooses, with stretches of `stretch` input bytes in place of its own. The
// same bytes as ExpandLzss.
enum class LzssGroupsPath { kPortable, kSsse3, kSsse3Addresses, kRuns, kChosen, kRunsSsse3 };
void ExpandLzssThrough(LzssGroupsPath path, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                       uint32_t outputCapacity, uint32_t stretch = 0);
// The same in chunks (ExpandLzssChunks.h), through the chosen loops.
void StartLzssChunksThrough(LzssChunks* chunks, LzssGroupsPath path, uint8_t* output, uint32_t outputCapacity,
                            uint32_t stretch = 0);
// The chunks' start with the given loops (`runs` null: `lanes` takes every stretch).
void StartLzssChunksWith(LzssChunks* chunks, LzssGroupsLoop lanes, LzssGroupsLoop runs, uint32_t stretch,
                         uint8_t* output, uint32_t outputCapacity);
