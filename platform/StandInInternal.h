// Shared by the stand-in's own files: fault points and byte counters.
#pragma once

#include <cstdint>

#include "StandInControl.h"

namespace standin::internal {

// Counts the call; true when an armed fault makes this call fail.
bool ShouldFail(Fault fault);
void AddFileBytesRead(uint64_t n);
void AddLzBytesExpanded(uint64_t n);

// Largest single allocation the stand-in grants: a 32-bit process could never get more, and
// a plug-in that asks for more has trusted a size it should not have.
constexpr uint64_t kLargestAllocation = 0x7FFFFFFF;

}  // namespace standin::internal
