// What tests see of the Win32 stand-in: counters of what is open or live, byte counters, and
// fault injection. Native builds only; the plug-ins never call any of this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32StandIn.h"

namespace standin {

// Calls that a test can make fail. The n-th call from the moment of arming (1 = the next one)
// fails the way the real call does: INVALID_HANDLE_VALUE, FALSE, NULL, a negative LZ handle.
enum class Fault : int {
    CreateFile,      // CreateFileA -> INVALID_HANDLE_VALUE
    ReadFile,        // ReadFile -> FALSE, nothing read
    WriteFile,       // WriteFile -> FALSE, nothing written
    ShortWrite,      // WriteFile -> TRUE, but only half the bytes written
    LocalAlloc,      // LocalAlloc -> NULL
    LocalLock,       // LocalLock -> NULL
    LzOpenFile,      // LZOpenFileA -> LZERROR_BADINHANDLE
    WorkBuffer,      // HeapAlloc -> NULL (the plug-ins' working buffers come from the process heap)
    Count
};

VELMORIN_STANDIN_API void FailNth(Fault fault, int n);  // n <= 0 disarms
VELMORIN_STANDIN_API void ClearFaults();
VELMORIN_STANDIN_API int CallCount(Fault fault);         // calls made since the last ResetCounters
VELMORIN_STANDIN_API void ResetCounters();               // call and byte counters; not what is open

VELMORIN_STANDIN_API int OpenFileHandles();
VELMORIN_STANDIN_API int OpenLzHandles();
VELMORIN_STANDIN_API int LiveLocalBlocks();
VELMORIN_STANDIN_API int LockedLocalBlocks();   // live blocks whose lock count is not 0
VELMORIN_STANDIN_API int LiveWorkBuffers();     // process-heap blocks not yet freed

VELMORIN_STANDIN_API uint64_t FileBytesRead();  // bytes delivered by ReadFile and by LZ32's own file reads
VELMORIN_STANDIN_API uint64_t LzBytesExpanded();  // bytes of expanded content produced by LZ32

}  // namespace standin
