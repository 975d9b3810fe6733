// Small no-throw holders that make "released on every path" true by construction: an open
// file, an LZ32 handle, a working buffer and a local-memory block for the host. A block is
// handed over by Release() at the end of the success path only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lz32Access.h"
#include "Win32Api.h"
#include "WorkBuffer.h"

class FileHolder {
public:
    FileHolder() = default;
    explicit FileHolder(HANDLE handle) : handle_(handle) {}
    ~FileHolder() { Close(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    void Close() {
        if (IsOpen()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class LzHolder {
public:
    LzHolder() = default;
    explicit LzHolder(INT handle) : handle_(handle) {}
    ~LzHolder() { Close(); }
    LzHolder(const LzHolder&) = delete;
    LzHolder& operator=(const LzHolder&) = delete;

    bool IsOpen() const { return handle_ >= 0; }
    INT Get() const { return handle_; }
    void Reset(INT handle) {
        Close();
        handle_ = handle;
    }
    void Close() {
        if (IsOpen()) CloseLz32(handle_);
        handle_ = -1;
    }

private:
    INT handle_ = -1;
};

class WorkBufferHolder {
public:
    WorkBufferHolder() = default;
    explicit WorkBufferHolder(size_t bytes) : data_(static_cast<uint8_t*>(AllocateWorkBuffer(bytes))) {}
    ~WorkBufferHolder() { Free(); }
    WorkBufferHolder(const WorkBufferHolder&) = delete;
    WorkBufferHolder& operator=(const WorkBufferHolder&) = delete;

    bool Allocated() const { return data_ != nullptr; }
    uint8_t* Get() const { return data_; }
    // Frees what it held and allocates `bytes` anew; Allocated() tells whether the heap agreed.
    void Reset(size_t bytes) {
        Free();
        data_ = static_cast<uint8_t*>(AllocateWorkBuffer(bytes));
    }
    // The same, with every byte zero.
    void ResetZeroed(size_t bytes) {
        Free();
        data_ = static_cast<uint8_t*>(AllocateZeroedWorkBuffer(bytes));
    }
    void Free() {
        if (data_ != nullptr) FreeWorkBuffer(data_);
        data_ = nullptr;
    }

private:
    uint8_t* data_ = nullptr;
};

// A movable, zero-filled local-memory block meant for the host. Freed (and unlocked) unless
// handed over with Release().
class LocalBlockHolder {
public:
    LocalBlockHolder() = default;
    ~LocalBlockHolder() { Free(); }
    LocalBlockHolder(const LocalBlockHolder&) = delete;
    LocalBlockHolder& operator=(const LocalBlockHolder&) = delete;

    // LocalAlloc(LHND, bytes); false when refused.
    bool Allocate(SIZE_T bytes) {
        Free();
        handle_ = LocalAlloc(LHND, bytes);
        return handle_ != nullptr;
    }
    // LocalLock; the address, or nullptr when the block cannot be locked.
    uint8_t* Lock() {
        auto* p = static_cast<uint8_t*>(LocalLock(handle_));
        if (p != nullptr) ++locks_;
        return p;
    }
    void Unlock() {
        if (locks_ > 0) {
            LocalUnlock(handle_);
            --locks_;
        }
    }
    HLOCAL Get() const { return handle_; }
    // Unlocked, and no longer ours: the caller stores it in the host's variable.
    HLOCAL Release() {
        while (locks_ > 0) Unlock();
        HLOCAL h = handle_;
        handle_ = nullptr;
        return h;
    }
    void Free() {
        while (locks_ > 0) Unlock();
        if (handle_ != nullptr) LocalFree(handle_);
        handle_ = nullptr;
    }

private:
    HLOCAL handle_ = nullptr;
    int locks_ = 0;
};
