// What the Windows Imaging Component's callers share: COM pointers released when they go, and
// COM on the calling thread for the length of a call.
#pragma once

#include <windows.h>

namespace host {

// A COM pointer released when it goes.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// COM on this thread for the call; a thread that has it in the other mode already is used as
// it is (RPC_E_CHANGED_MODE), and left as it was.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

}  // namespace host
