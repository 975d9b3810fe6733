// The table of temporaries being written, for the signal or console handler that removes them
// when the process is stopped.
#include "TemporarySlots.h"

#include <atomic>
#include <cstring>

namespace cli {
namespace {

// Temporaries being written, for the signal handler: a fixed table it can walk without locks
// or allocation. A slot is 0 (free), 1 (being filled in) or 2 (holds a path to remove).
constexpr int kSlots = 320;
constexpr size_t kPathMax = 4096;
std::atomic<int> gSlotState[kSlots];
char gSlotPath[kSlots][kPathMax];
// Temporaries being created and not yet in a slot.
std::atomic<int> gCreating{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

}  // namespace

int ClaimSlot(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (gSlotState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(gSlotPath[i], path.c_str(), path.size() + 1);
            gSlotState[i].store(2);
            return i;
        }
    }
    return -1;  // more outputs at once than slots: still written, just not cleaned up on a signal
}

void ReleaseSlot(int slot) {
    if (slot >= 0) gSlotState[slot].store(0);
}

void RemoveSlotted(void (*remove)(const char* path), void (*pause)()) {
    auto removeAll = [remove] {
        for (int i = 0; i < kSlots; ++i)
            if (gSlotState[i].load() == 2) remove(gSlotPath[i]);
    };
    removeAll();
    if (gCreating.load() == 0) return;
    while (gCreating.load() != 0) pause();
    removeAll();
}

SlotCreation::SlotCreation() { gCreating.fetch_add(1); }
SlotCreation::~SlotCreation() { gCreating.fetch_sub(1); }

}  // namespace cli
