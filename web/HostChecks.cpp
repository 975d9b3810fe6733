// Host-side checks the page needs beside the archive plug-in's exports, compiled into the
// archplug module from the host's own sources (they read the archive through the same LZ32
// stand-in, on the in-memory file system).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>

#include "EntryCheck.h"

// 1 when the archive holds every byte of the entry at `position` (the listing's), else 0.
extern "C" EMSCRIPTEN_KEEPALIVE int32_t EntryIsComplete(const char* archivePath, uint32_t position, uint32_t size) {
    host::ArchiveData archive;
    std::string error;
    host::EntryExtent extent;
    if (!archive.Open(archivePath, error) || !archive.Locate(position, size, extent)) return 0;
    return extent.Whole() ? 1 : 0;
}
