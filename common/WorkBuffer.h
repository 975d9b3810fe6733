// Working buffers (file heads, directory copies, loaded pictures, expanded content, row
// sources) come from the process heap, on Windows and over the stand-in alike, so that tests
// can refuse them and count them. They never reach the host.
#pragma once

#include <cstddef>

#include "Win32Api.h"

inline void* AllocateWorkBuffer(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
inline void FreeWorkBuffer(void* buffer) { HeapFree(GetProcessHeap(), 0, buffer); }
