// The exports of pictplug.SPI as the host calls them (stdcall, undecorated on Win32). Declared
// here so that the definitions are checked against one list, and so that native fault tests can
// call the exports the module is built from.
#pragma once

#include <cstdint>

#include "HostContract.h"

PLUGIN_EXPORT int32_t WINAPI GetPluginInfo(int32_t infoIndex, char* buffer, int32_t bufferLength);
PLUGIN_EXPORT int32_t WINAPI IsSupported(const char* fileName, DWORD_PTR fileOrHead);
PLUGIN_EXPORT int32_t WINAPI GetPictureInfo(const char* source, int32_t offsetOrLength, uint32_t flags,
                                            void* pictureInfo);
PLUGIN_EXPORT int32_t WINAPI GetPicture(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock,
                                        HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData);
PLUGIN_EXPORT int32_t WINAPI GetPreview(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock,
                                        HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData);
