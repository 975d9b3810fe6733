// Inside the velmorin tool's file handling (OutputFiles.h): the table of temporaries that the
// platform files share, for removing them when the process is stopped.
#pragma once

#include <string>

namespace cli {

// Notes a temporary's path for the stop handler; -1 when the table is full (the file is still
// written, just not removed on a stop).
int ClaimSlot(const std::string& path);
void ReleaseSlot(int slot);
// Calls `remove` on every path noted: no lock, no allocation, so a signal handler may call it.
// While a temporary is being created (a SlotCreation lives), it calls `pause` until that one is
// in its slot too, and removes again.
void RemoveSlotted(void (*remove)(const char* path), void (*pause)());

// Held from just before a temporary is created to its slot, so that the stop handler, running
// on another thread, waits for it rather than leave the new file behind.
class SlotCreation {
public:
    SlotCreation();
    ~SlotCreation();
    SlotCreation(const SlotCreation&) = delete;
    SlotCreation& operator=(const SlotCreation&) = delete;
};

}  // namespace cli
