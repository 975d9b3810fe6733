// kernel32 local memory. A movable block lives behind a handle that is not its address, so a
// caller that mistakes one for the other fails at once; handles are never reused, so a block
// used after LocalFree is caught too. Blocks without LMEM_ZEROINIT start as 0xCD bytes.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "SignedLength.h"
#include "StandInInternal.h"

namespace {

struct Block {
    uint8_t* data;
    size_t size;
    int locks;
    bool moveable;
};

struct BlockTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Block> live;
    uintptr_t nextId = 1;
};

BlockTable& Table() {
    static BlockTable table;
    return table;
}

constexpr uintptr_t kHandleBase = 0x5E000000;  // far from the small file handles
constexpr uintptr_t kHandleStep = 16;

}  // namespace

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    if (standin::internal::ShouldFail(standin::Fault::LocalAlloc)) return nullptr;
    if (bytes > kLargestSignedLength) return nullptr;
    // A zeroed block from calloc: a large one comes as fresh pages from the system, already
    // zero, not cleared by hand before the caller writes it whole (a picture's bits block).
    // Other blocks hold 0xCD, so that a reader of bytes nobody wrote sees them.
    const bool zeroed = (flags & LMEM_ZEROINIT) != 0;
    auto* data = static_cast<uint8_t*>(zeroed ? std::calloc(bytes != 0 ? bytes : 1, 1) : std::malloc(bytes != 0 ? bytes : 1));
    if (data == nullptr) return nullptr;
    standin::internal::AdviseLargeBlock(data, bytes);
    if (!zeroed) std::memset(data, 0xCD, bytes != 0 ? bytes : 1);
    const bool moveable = (flags & LMEM_MOVEABLE) != 0;
    BlockTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t handle = moveable ? kHandleBase + kHandleStep * t.nextId++ : reinterpret_cast<uintptr_t>(data);
    t.live.emplace(handle, Block{data, bytes, 0, moveable});
    return reinterpret_cast<HLOCAL>(handle);
}

LPVOID WINAPI LocalLock(HLOCAL mem) {
    if (standin::internal::ShouldFail(standin::Fault::LocalLock)) return nullptr;
    BlockTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.live.find(reinterpret_cast<uintptr_t>(mem));
    if (it == t.live.end()) return nullptr;
    Block& b = it->second;
    if (!b.moveable) return b.data;
    // A movable block of 0 bytes is a discarded block: it has no address to lock, as on Windows.
    if (b.size == 0) return nullptr;
    ++b.locks;
    return b.data;
}

BOOL WINAPI LocalUnlock(HLOCAL mem) {
    BlockTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.live.find(reinterpret_cast<uintptr_t>(mem));
    if (it == t.live.end() || !it->second.moveable || it->second.locks == 0) return FALSE;
    return --it->second.locks > 0 ? TRUE : FALSE;
}

HLOCAL WINAPI LocalFree(HLOCAL mem) {
    if (mem == nullptr) return nullptr;
    uint8_t* data;
    {
        BlockTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.live.find(reinterpret_cast<uintptr_t>(mem));
        if (it == t.live.end()) return mem;  // not a live block: failure, as on Windows
        data = it->second.data;
        t.live.erase(it);
    }
    std::free(data);
    return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL mem) {
    BlockTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.live.find(reinterpret_cast<uintptr_t>(mem));
    return it == t.live.end() ? 0 : it->second.size;
}

}  // extern "C"

namespace standin {

int LiveLocalBlocks() {
    BlockTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<int>(t.live.size());
}

int LockedLocalBlocks() {
    BlockTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int n = 0;
    for (const auto& entry : t.live) n += entry.second.locks > 0 ? 1 : 0;
    return n;
}

}  // namespace standin
