// Shared by the stand-in's own files: fault points and byte counters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "StandInControl.h"

namespace standin::internal {

// Counts the call; true when an armed fault makes this call fail.
bool ShouldFail(Fault fault);
void AddFileBytesRead(uint64_t n);
void AddLzBytesExpanded(uint64_t n);

// The largest single allocation the stand-in grants is kLargestSignedLength (SignedLength.h): a
// 32-bit process could never get more, and a plug-in that asks for more has trusted a size it
// should not have.

// Asks the system to back a block of 8 MiB or more with huge pages (Linux): fresh memory is then
// faulted in 2 MiB at a time, not 4 KiB, which is most of what a fresh block costs. A hint:
// the block reads and behaves the same without it.
void AdviseLargeBlock(void* block, size_t bytes);

}  // namespace standin::internal
