// What the image loaders of other programs (gdk-pixbuf, Qt) take from libvelmorin in the same
// way: the plug-ins, loaded once a process and kept; the limits of a full view or of a smaller
// size; what a picture's head tells; and a picture decoded from bytes into RGBA rows. Every
// refusal is the core's own, with its message: no loader words an error or checks a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "velmorin.h"

namespace loaders {

// The bytes of a picture's head that the core reads its size from.
constexpr size_t kHeadBytes = VEL_HEAD_BYTES;

struct FileCloser {
    void operator()(vel_file* file) const { vel_close(file); }
};
struct ImageFreer {
    void operator()(vel_image* image) const { vel_image_free(image); }
};
using FileHolder = std::unique_ptr<vel_file, FileCloser>;
using ImageHolder = std::unique_ptr<vel_image, ImageFreer>;

// archplug and pictplug from beside libvelmorin, loaded on first use (from any thread) and kept
// for the life of the process; null, with the core's error, when they cannot be loaded.
inline const vel_plugins* Plugins(vel_error* error) {
    static vel_error failure;
    static const vel_plugins* const plugins = vel_plugins_load(nullptr, &failure);
    if (plugins == nullptr && error != nullptr) *error = failure;
    return plugins;
}

// A full view takes the limits of a command (256 Mpixel); a smaller size, asked for by a
// thumbnailer or a file chooser that runs on every file it shows, the thumbnailers' (32 Mpixel).
inline vel_limits LimitsFor(bool smaller) {
    vel_limits limits;
    if (smaller) {
        vel_limits_for_thumbnails(&limits);
    } else {
        vel_limits_for_commands(&limits);
    }
    return limits;
}

// What the bytes at hand (the head of a file, or all of it) say: VEL_OK with a picture's size,
// or the core's refusal (an archive, or a picture of no pixels, is refused as its decode would
// be). `info->kind` tells a picture of ours even when its header is refused.
inline vel_status DescribeBytes(const uint8_t* bytes, size_t size, vel_info* info, vel_error* error) {
    *info = vel_info{};
    const vel_plugins* plugins = Plugins(error);
    if (plugins == nullptr) return error->status;
    const vel_limits limits = LimitsFor(false);
    FileHolder file(vel_open_memory(plugins, bytes, size, nullptr, &limits, error));
    if (!file) return error->status;
    const vel_status status = vel_identify(file.get(), info, error);
    if (status != VEL_OK || (info->kind == VEL_KIND_PICTURE && info->width > 0 && info->height > 0)) return status;
    // An archive, or a header of no pixels: the core's refusal to decode it, which it gives
    // from the header alone.
    ImageHolder none(vel_decode(file.get(), VEL_PIXELS_RGBA8, nullptr, nullptr, error));
    return none ? VEL_ERR_KIND : error->status;
}

// The picture in `bytes` decoded into top-down RGBA rows, under the limits of a full view or of
// a smaller size; null with the core's error when it refuses.
inline ImageHolder DecodeBytes(const uint8_t* bytes, size_t size, bool smaller, vel_error* error) {
    const vel_plugins* plugins = Plugins(error);
    if (plugins == nullptr) return nullptr;
    const vel_limits limits = LimitsFor(smaller);
    FileHolder file(vel_open_memory(plugins, bytes, size, nullptr, &limits, error));
    if (!file) return nullptr;
    return ImageHolder(vel_decode(file.get(), VEL_PIXELS_RGBA8, nullptr, nullptr, error));
}

// The picture in a descriptor, from where it stands to its end, under the limits of a full view.
inline ImageHolder DecodeDescriptor(int fd, vel_error* error) {
    const vel_plugins* plugins = Plugins(error);
    if (plugins == nullptr) return nullptr;
    const vel_limits limits = LimitsFor(false);
    FileHolder file(vel_open_fd(plugins, fd, nullptr, &limits, error));
    if (!file) return nullptr;
    return ImageHolder(vel_decode(file.get(), VEL_PIXELS_RGBA8, nullptr, nullptr, error));
}

}  // namespace loaders
