/*
 * Counts calls per fault kind and makes a chosen one fail, and keeps two running byte totals.
 * FailNth arms a countdown that ShouldFail runs down, both under one mutex; the file and heap
 * calls ask ShouldFail before doing their work. The byte totals are atomics outside that mutex, so
 * ResetCounters clears them in separate steps from the call counts, and it leaves armed faults
 * armed. Sleep shares none of this state.
 */
#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>

#include "StandInInternal.h"

namespace standin {
namespace {

constexpr int kFaults = static_cast<int>(Fault::Count);

struct FaultState {
    std::mutex mutex;
    int armed[kFaults] = {};
    int calls[kFaults] = {};
};

FaultState& Faults() {
    static FaultState state;
    return state;
}

std::atomic<uint64_t> fileBytesRead{0};
std::atomic<uint64_t> lzBytesExpanded{0};

}  // namespace

namespace internal {

bool ShouldFail(Fault fault) {
    FaultState& s = Faults();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int i = static_cast<int>(fault);
    ++s.calls[i];
    // Armed with 2, the first call leaves 1 and passes, the second reaches 0 and fails. At 0 the
    // left test stops the decrement, so a fault fires once per arming.
    if (s.armed[i] > 0 && --s.armed[i] == 0) return true;
    return false;
}

void AddFileBytesRead(uint64_t n) { fileBytesRead += n; }
void AddLzBytesExpanded(uint64_t n) { lzBytesExpanded += n; }

}  // namespace internal

void FailNth(Fault fault, int n) {
    FaultState& s = Faults();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed[static_cast<int>(fault)] = n > 0 ? n : 0;
}

void ClearFaults() {
    FaultState& s = Faults();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int& a : s.armed) a = 0;
}

int CallCount(Fault fault) {
    FaultState& s = Faults();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls[static_cast<int>(fault)];
}

void ResetCounters() {
    {
        FaultState& s = Faults();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (int& c : s.calls) c = 0;
    }
    fileBytesRead = 0;
    lzBytesExpanded = 0;
}

uint64_t FileBytesRead() { return fileBytesRead; }
uint64_t LzBytesExpanded() { return lzBytesExpanded; }

}  // namespace standin

extern "C" void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
