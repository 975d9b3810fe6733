// Working buffers (file heads, directory copies, loaded pictures, expanded content, row
// sources) come from the process heap, on Windows and over the stand-in alike, so that tests
// can refuse them and count them. They never reach the host.
#pragma once

#include <cstddef>

#include "Win32Api.h"

inline void* AllocateWorkBuffer(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
// A buffer that reads as zeros. The heap takes large blocks fresh from the system, already
// zero, so a buffer far larger than the caches is not cleared a second time by hand.
inline void* AllocateZeroedWorkBuffer(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }
inline void FreeWorkBuffer(void* buffer) { HeapFree(GetProcessHeap(), 0, buffer); }
