// ExpandLzss: the expansion in chunks (ExpandLzssChunks.cpp) over one chunk, the whole stream,
// and the choice of the loops every expansion goes through.

#include "ExpandLzss.h"

#include "ExpandLzssChunks.h"
#include "ExpandLzssGroups.h"
#include "LzssFormat.h"
#include "ProcessorFeatures.h"

namespace {

// Input bytes a stretch: some 1500 groups, enough to judge the next by, short enough to follow
// a picture from a flat region into a noisy one.
constexpr uint32_t kStretchInput = 16384;

// The lane loop for an expansion of `inputLength` bytes into `outputCapacity`.
LzssGroupsLoop ChosenLanes(uint32_t inputLength, uint32_t outputCapacity) {
    // The processor is asked only where the expansion may reach the groups loop.
    const bool reachesGroups = outputCapacity > kLzssWindowSize + kLzssGroupOutput && inputLength > kLzssGroupInput;
    return reachesGroups ? ChosenLanesLoop() : kLanesWithoutSsse3;
}

// The run loop beside the lane loop `lanes`: the SSSE3 one where the lanes take SSSE3.
LzssGroupsLoop RunsBeside(LzssGroupsLoop lanes) {
    return lanes == ExpandFarGroupsSsse3 ? ExpandFarGroupsRunsSsse3 : kRunsWithoutSsse3;
}

}  // namespace

LzssGroupsLoop ChosenLanesLoop() {
    static const bool ssse3 = HaveSsse3();  // asked once: a virtual machine may trap CPUID
    return ssse3 ? ExpandFarGroupsSsse3 : kLanesWithoutSsse3;
}

LzssGroupsLoop ChosenRunsLoop() { return RunsBeside(ChosenLanesLoop()); }

void StartLzssChunks(LzssChunks* chunks, uint8_t* output, uint32_t outputCapacity) {
    const LzssGroupsLoop lanes = ChosenLanes(UINT32_MAX, outputCapacity);
    StartLzssChunksWith(chunks, lanes, RunsBeside(lanes), kStretchInput, output, outputCapacity);
}

void ExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    LzssChunks chunks;
    const LzssGroupsLoop lanes = ChosenLanes(inputLength, outputCapacity);
    StartLzssChunksWith(&chunks, lanes, RunsBeside(lanes), kStretchInput, output, outputCapacity);
    ExpandLzssChunk(&chunks, input, inputLength);
    FinishLzssChunks(&chunks);
}

void StartLzssChunksThrough(LzssChunks* chunks, LzssGroupsPath path, uint8_t* output, uint32_t outputCapacity,
                            uint32_t stretch) {
    if (path == LzssGroupsPath::kChosen) {
        const LzssGroupsLoop groups = ChosenLanesLoop();
        StartLzssChunksWith(chunks, groups, RunsBeside(groups), stretch != 0 ? stretch : kStretchInput, output,
                            outputCapacity);
        return;
    }
    const LzssGroupsLoop groups = path == LzssGroupsPath::kRuns             ? ExpandFarGroupsRuns
                              : path == LzssGroupsPath::kRunsSsse3      ? ExpandFarGroupsRunsSsse3
                              : path == LzssGroupsPath::kSsse3          ? ExpandFarGroupsSsse3
                              : path == LzssGroupsPath::kSsse3Addresses ? ExpandFarGroupsSsse3Addresses
                                                                         : ExpandFarGroups;
    StartLzssChunksWith(chunks, groups, nullptr, kStretchInput, output, outputCapacity);
}

void ExpandLzssThrough(LzssGroupsPath path, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                       uint32_t outputCapacity, uint32_t stretch) {
    LzssChunks chunks;
    StartLzssChunksThrough(&chunks, path, output, outputCapacity, stretch);
    ExpandLzssChunk(&chunks, input, inputLength);
    FinishLzssChunks(&chunks);
}
