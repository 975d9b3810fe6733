// Host-side checks the page needs beside the archive plug-in's exports, compiled into the
// archplug module from the host's own sources (they read the archive through the same LZ32
// stand-in, on the in-memory file system).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>

#include "EntryCheck.h"

namespace {

// The archive last checked, opened once for all its entries: a compressed one is expanded
// when it is opened. The page gives every archive a path of its own.
std::unique_ptr<host::ArchiveData> lastArchive;

const host::ArchiveData* OpenArchive(const char* path) {
    if (lastArchive != nullptr && lastArchive->Path() == path) return lastArchive.get();
    lastArchive.reset();
    auto archive = std::make_unique<host::ArchiveData>();
    std::string error;
    if (!archive->Open(path, error)) return nullptr;
    lastArchive = std::move(archive);
    return lastArchive.get();
}

}  // namespace

// 1 when the archive holds every byte of the entry at `position` (the listing's), else 0.
extern "C" EMSCRIPTEN_KEEPALIVE int32_t EntryIsComplete(const char* archivePath, uint32_t position, uint32_t size) {
    const host::ArchiveData* archive = OpenArchive(archivePath);
    host::EntryExtent extent;
    if (archive == nullptr || !archive->Locate(position, size, extent)) return 0;
    return extent.Whole() ? 1 : 0;
}
