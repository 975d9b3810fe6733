// The exports of archplug.SPI as the host calls them (stdcall, undecorated on Win32). Declared
// here so that the definitions are checked against one list.
#pragma once

#include <cstdint>

#include "ArchiveListing.h"
#include "HostContract.h"

PLUGIN_EXPORT int32_t WINAPI GetPluginInfo(int32_t infoIndex, char* buffer, int32_t bufferLength);
PLUGIN_EXPORT int32_t WINAPI IsSupported(const char* fileName, DWORD_PTR fileOrHead);
PLUGIN_EXPORT int32_t WINAPI GetArchiveInfo(const char* source, int32_t offsetOrLength, uint32_t flags,
                                            HLOCAL* fileInfoArray);
PLUGIN_EXPORT int32_t WINAPI GetFileInfo(const char* source, int32_t offsetOrLength, const char* wantedName,
                                         uint32_t flags, void* fileInfo);
PLUGIN_EXPORT int32_t WINAPI GetFile(const char* source, int32_t position, HLOCAL* destination, uint32_t flags,
                                     ProgressCallback progress, LONG_PTR userData);
