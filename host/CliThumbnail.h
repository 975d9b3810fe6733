// thumbnail: one picture (or the first picture of an archive) shrunk to fit a square, as a
// PNG; what a file manager's thumbnailer calls.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

#include "velmorin.h"

namespace cli {

// The biggest picture decoded for a thumbnail by default, in pixels (--max-pixels); larger
// ones are refused from what GetPictureInfo reports, before any pixel is decoded.
constexpr int64_t kThumbnailPixelLimit = int64_t{32} << 20;

// Adds the thumbnail command to `app`; the function runs it once the command line is parsed.
struct ThumbnailCommand {
    CLI::App* command = nullptr;
    std::function<int(const vel_plugins*)> run;
};
ThumbnailCommand AddThumbnailCommand(CLI::App& app);

}  // namespace cli
