#include <atomic>
#include <cstdlib>
#include <mutex>
#include <chrono>
#include <thread>
#include <unordered_set>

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

struct WorkBuffers {
    std::mutex mutex;
    std::unordered_set<void*> live;
};

WorkBuffers& Buffers() {
    static WorkBuffers buffers;
    return buffers;
}

}  // namespace

namespace internal {

bool ShouldFail(Fault fault) {
    FaultState& s = Faults();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int i = static_cast<int>(fault);
    ++s.calls[i];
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

void* AllocateWorkBuffer(size_t bytes) {
    if (internal::ShouldFail(Fault::WorkBuffer)) return nullptr;
    if (bytes > internal::kLargestAllocation) return nullptr;
    void* p = std::malloc(bytes != 0 ? bytes : 1);
    if (p == nullptr) return nullptr;
    WorkBuffers& b = Buffers();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.live.insert(p);
    return p;
}

void FreeWorkBuffer(void* buffer) {
    if (buffer == nullptr) return;
    {
        WorkBuffers& b = Buffers();
        std::lock_guard<std::mutex> lock(b.mutex);
        // A buffer freed twice, or one we never handed out, is a plug-in defect: stop here.
        if (b.live.erase(buffer) == 0) std::abort();
    }
    std::free(buffer);
}

int LiveWorkBuffers() {
    WorkBuffers& b = Buffers();
    std::lock_guard<std::mutex> lock(b.mutex);
    return static_cast<int>(b.live.size());
}

}  // namespace standin

extern "C" void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
