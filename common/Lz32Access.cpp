#include "Lz32Access.h"

#include <atomic>

namespace {

// A spin lock needs no set-up, so the module's entry point stays as it is: it only reports
// success. Open and close are short; a waiting thread gives up its time slice, and after a few
// tries sleeps a tick, so that many waiters do not keep the holder from its work.
constexpr int kYieldsBeforeSleeping = 8;
std::atomic_flag lz32Busy = ATOMIC_FLAG_INIT;
int openContainers = 0;  // handles of ours not yet closed; read and written under the lock

class Lz32Lock {
public:
    Lz32Lock() {
        for (int tries = 0; lz32Busy.test_and_set(std::memory_order_acquire); ++tries) {
            Sleep(tries < kYieldsBeforeSleeping ? 0 : 1);
        }
    }
    ~Lz32Lock() { lz32Busy.clear(std::memory_order_release); }
    Lz32Lock(const Lz32Lock&) = delete;
    Lz32Lock& operator=(const Lz32Lock&) = delete;
};

}  // namespace

INT OpenLz32(LPCSTR fileName, OFSTRUCT* reopen) {
    for (;;) {
        {
            Lz32Lock lock;
            if (openContainers < kMaxOpenContainers) {
                const INT handle = LZOpenFileA(const_cast<LPSTR>(fileName), reopen, OF_READ);
                if (handle >= 0) ++openContainers;
                return handle;
            }
        }
        // Room comes back only when another call of ours closes its handle, which may take as
        // long as its read: wait a tick rather than spin.
        Sleep(1);
    }
}

void CloseLz32(INT handle) {
    Lz32Lock lock;
    LZClose(handle);
    --openContainers;
}
