// Opening and closing LZ32 handles. LZ32 keeps its open containers in one process-wide table
// without a lock of its own (and has room for 16), so two threads opening or closing at the
// same moment can take the same entry and then read, or close, each other's file. Every open
// and close of ours goes through one lock; reads and seeks on a handle touch only that handle.
#pragma once

#include "Win32Api.h"

INT OpenLz32(LPCSTR fileName, OFSTRUCT* reopen);
void CloseLz32(INT handle);
