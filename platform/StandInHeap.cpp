// The process heap of the stand-in: one heap, blocks from malloc, each one remembered so that
// tests can count what is live and a block freed twice stops the program.
#include <cstdlib>
#include <mutex>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <unordered_set>

#include "SignedLength.h"
#include "StandInInternal.h"

namespace {

struct LiveBlocks {
    std::mutex mutex;
    std::unordered_set<void*> live;
};

LiveBlocks& Blocks() {
    static LiveBlocks blocks;
    return blocks;
}

// The one heap there is; any value other than this names no heap.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4EA9));

}  // namespace

extern "C" HANDLE WINAPI GetProcessHeap() { return kProcessHeap; }

extern "C" LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != kProcessHeap) return nullptr;
    if (standin::internal::ShouldFail(standin::Fault::WorkBuffer)) return nullptr;
    if (bytes > kLargestSignedLength) return nullptr;
    // calloc leaves fresh pages from the system as they come, already zero.
    void* p = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(bytes != 0 ? bytes : 1, 1) : std::malloc(bytes != 0 ? bytes : 1);
    if (p == nullptr) return nullptr;
    standin::internal::AdviseLargeBlock(p, bytes);
    LiveBlocks& b = Blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.live.insert(p);
    return p;
}

extern "C" BOOL WINAPI HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID block) {
    if (heap != kProcessHeap) return FALSE;
    if (block == nullptr) return TRUE;
    {
        LiveBlocks& b = Blocks();
        std::lock_guard<std::mutex> lock(b.mutex);
        // A block freed twice, or one the heap never handed out, is a plug-in defect: stop here.
        if (b.live.erase(block) == 0) std::abort();
    }
    std::free(block);
    return TRUE;
}

namespace standin {

namespace internal {

void AdviseLargeBlock(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (bytes < (size_t{8} << 20)) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block, (void)bytes;
#endif
}

}  // namespace internal

int LiveWorkBuffers() {
    LiveBlocks& b = Blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    return static_cast<int>(b.live.size());
}

}  // namespace standin
