// What stands behind libvelmorin's opaque handles, and the helpers its files share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EntryCheck.h"
#include "PictureCheck.h"
#include "PluginSet.h"
#include "velmorin.h"

struct vel_plugins {
    host::PluginSet set;
};

struct vel_file {
    const vel_plugins* plugins = nullptr;
    vel_limits limits{};
    std::string name;       // what messages call it
    std::string path;       // on disk: the caller's file, or our private copy of its bytes
    bool privateCopy = false;
    host::Bytes image;      // a picture given as bytes: read through memory input
    bool inMemory = false;
    size_t present = SIZE_MAX;  // an entry taken with a zero tail: the bytes that were there
    bool measured = false;      // `data` holds the picture's measure
    host::PictureData data;
    host::Bytes head;       // the first 2048 bytes (zero-padded)
    size_t headLength = 0;  // how many of them the file holds
    uint64_t size = 0;
    host::PluginKind kind = host::PluginKind::None;

    // Archives, once listed.
    bool listed = false;
    std::unique_ptr<host::ArchiveData> archive;
    std::vector<host::ArchiveEntryInfo> entries;
    std::vector<host::EntryExtent> extents;
    uint32_t slots = 0;         // the directory slots the header claims
    std::string directoryCut;   // what of the directory is missing, "" when it is whole

    ~vel_file();
};

struct vel_image {
    int32_t width = 0, height = 0;
    bool dib = false;
    host::Bytes info;    // DIB: the info block
    host::Bytes pixels;  // DIB: the bits block; RGBA8: the rows
    size_t stride = 0;
    std::string shortfall;
};

namespace core {

inline vel_kind KindOf(host::PluginKind kind) {
    switch (kind) {
        case host::PluginKind::Archive: return VEL_KIND_ARCHIVE;
        case host::PluginKind::Picture: return VEL_KIND_PICTURE;
        case host::PluginKind::None: break;
    }
    return VEL_KIND_NONE;
}

// Sets `error` (which may be null) and returns its status.
vel_status Fail(vel_error* error, vel_status status, const std::string& message, int32_t pluginResult = -1);
// A plug-in's answer: VEL_ERR_PLUGIN with its code, or VEL_ERR_MEMORY for the host's own failure
// to lock a block. `context` goes before the words ("its data ends early (...): ").
vel_status FailWithResult(vel_error* error, int32_t code, const std::string& context = "");
void Clear(vel_error* error);

// "N bytes, above the limit of M bytes" style words for each limit.
std::string Bytes(uint64_t n);
std::string Mpixel(uint64_t pixels);

// A picture's data against what its header needs (an SZDD container is expanded for it, when
// the file is within the read limit), measured once a file.
const host::PictureData& MeasureData(vel_file& file);

// What an SZDD header claims its content expands to, against the expanded limit.
vel_status CheckExpandedLimit(const vel_file& file, vel_error* error);

// A file of bytes held in memory (an archive among them goes to a private file).
vel_file* FromBytes(const vel_plugins* plugins, host::Bytes bytes, const std::string& name, const vel_limits* limits,
                    vel_error* error);

// Lists the archive on first use, under its limits.
vel_status EnsureListed(vel_file* file, vel_error* error);

}  // namespace core
