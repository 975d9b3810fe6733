// The frame both plug-ins share: the information strings handed out by GetPluginInfo, and the
// format test IsSupported, which hands a head to the deliverable's own recognizer.
#pragma once

#include <cstdint>

#include "HostContract.h"
#include "Win32Api.h"

struct InfoStringTable {
    const char* const* entries;
    int32_t count;
};

// GetPluginInfo: copies entry infoIndex (cut to bufferLength - 1 bytes) and a NUL; returns the
// bytes copied. Out-of-range index, or bufferLength <= 0: writes nothing and returns 0.
int32_t CopyPluginInfo(const InfoStringTable& table, int32_t infoIndex, char* buffer, int32_t bufferLength);

// The recognizer a deliverable plugs in: 1 when the head (length valid bytes) is one of its files.
typedef int32_t (*HeadRecognizer)(const uint8_t* head, uint32_t length);

// IsSupported: fileOrHead below 0x10000 is an open file handle (one ReadFile of up to 2048
// bytes from its current position; not repositioned, not closed); otherwise the address of at
// least 2048 readable bytes.
int32_t TestFormat(DWORD_PTR fileOrHead, HeadRecognizer recognizer);
