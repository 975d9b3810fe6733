// Working buffers (file heads, directory copies, loaded pictures, expanded content, row
// sources) come from the runtime heap through this one function, so that tests can refuse
// them and count them. They never reach the host.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#include <cstdlib>
inline void* AllocateWorkBuffer(size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }
inline void FreeWorkBuffer(void* buffer) { std::free(buffer); }
#else
#include "StandInControl.h"
inline void* AllocateWorkBuffer(size_t bytes) { return standin::AllocateWorkBuffer(bytes); }
inline void FreeWorkBuffer(void* buffer) { standin::FreeWorkBuffer(buffer); }
#endif
