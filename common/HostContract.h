// The contract with the host picture viewer that both plug-ins share: result codes, the flag
// word, the progress callback and how exports are declared. The records and the 2048-byte
// head are laid out in the codec floor (HostRecordLayout.h), where a host reads them too.
#pragma once

#include <cstdint>

#include "HostRecordLayout.h"  // kHostHeadLength, the records' layouts
#include "Win32Api.h"

// Result codes of the data exports (7 is not used).
enum ResultCode : int32_t {
    RESULT_NOT_IMPLEMENTED = -1,  // the function is not provided (GetPreview)
    RESULT_OK = 0,                // success; every output has been written
    RESULT_ABORTED = 1,           // host asked to stop; bad input/output kind; picture file unreadable; entry not written
    RESULT_UNKNOWN_FORMAT = 2,    // not recognized; or a compressed archive given as a memory image
    RESULT_BROKEN_DATA = 3,       // no entry has the wanted name
    RESULT_NO_MEMORY = 4,         // a block for the host cannot be allocated (pictplug: also a working buffer)
    RESULT_MEMORY_ERROR = 5,      // a block cannot be locked (archplug: also a working buffer)
    RESULT_READ_ERROR = 6,        // the archive file cannot be opened
    RESULT_INTERNAL_ERROR = 8,    // a picture kind or depth the decoder does not handle
};

// The flag word.
constexpr uint32_t kInputKindMask = 0x7;     // bits 0-2
constexpr uint32_t INPUT_FILE = 0;           // source is a file name
constexpr uint32_t INPUT_MEMORY = 1;         // source is the address of a memory image
constexpr uint32_t FLAG_IGNORE_CASE = 0x80;  // bit 7: GetFileInfo compares names without regard to A-Z case
constexpr uint32_t kOutputKindShift = 8;     // bits 8-10
constexpr uint32_t kOutputKindMask = 0x7;
constexpr uint32_t OUTPUT_FILE = 0;          // GetFile writes a file named after the entry
constexpr uint32_t OUTPUT_MEMORY = 1;        // GetFile leaves the entry in a local-memory block

inline uint32_t InputKindOf(uint32_t flags) { return flags & kInputKindMask; }
inline uint32_t OutputKindOf(uint32_t flags) { return (flags >> kOutputKindShift) & kOutputKindMask; }

// The host's progress callback: (units done, units in all, the host's value); non-zero = stop.
// userData is pointer-sized in the native build so a host can pass an address; on Win32 it
// is the 32-bit value of the contract.
typedef int32_t(WINAPI* ProgressCallback)(int32_t num, int32_t denom, LONG_PTR userData);

// Exports: stdcall and undecorated on Win32 (the .def file and --kill-at name them), default
// visibility natively (everything else is hidden).
#if defined(_WIN32)
#define PLUGIN_EXPORT extern "C"
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
