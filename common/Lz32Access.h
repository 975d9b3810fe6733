// Opening and closing LZ32 handles. LZ32 keeps its open containers in one process-wide table
// without a lock of its own, so two threads opening or closing at the same moment can take the
// same entry and then read, or close, each other's file: every open and close of ours goes
// through one lock. The table has room for 16, and when it is full LZ32 hands back the plain
// file instead of failing: so that our own calls never fill it, no more than
// kMaxOpenContainers of them hold a handle at once, and an open waits for room. Reads and
// seeks on a handle touch only that handle and need neither.
#pragma once

#include "Win32Api.h"

// Half of LZ32's table: the rest stays for the host and other modules of the process.
constexpr int kMaxOpenContainers = 8;

// LZOpenFileA for reading, once fewer than kMaxOpenContainers handles of ours are open. A
// handle of 0 or more must be given back with CloseLz32.
INT OpenLz32(LPCSTR fileName, OFSTRUCT* reopen);
void CloseLz32(INT handle);
