// Inside the velmorin tool's file handling (OutputFiles.h): the table of temporaries that the
// platform files share, for removing them when the process is stopped.
#pragma once

#include <string>

#include "OutputFiles.h"

namespace cli {

// Notes a temporary's path for the stop handler; -1 when the table is full (the file is still
// written, just not removed on a stop).
int ClaimSlot(const std::string& path);
void ReleaseSlot(int slot);
// Calls `remove` on every path noted: no lock, no allocation, so a signal handler may call it.
void RemoveSlotted(void (*remove)(const char* path));

}  // namespace cli
