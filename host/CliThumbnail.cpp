// thumbnail: one picture (or the first picture of an archive) shrunk to fit a square, as a
// PNG; what a file manager's thumbnailer calls. The host core holds its limits.
#include "CliCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CliSupport.h"
#include "FileOperands.h"
#include "ImageFiles.h"
#include "OutputFiles.h"
#include "ScaleDown.h"
#include "velmorin.h"

namespace cli {
namespace {

struct ThumbnailOptions {
    std::string input;
    std::string output;
    int size = 256;
    int64_t maxPixels = kThumbnailPixelLimit;
};

using FileHandle = std::unique_ptr<vel_file, decltype(&vel_close)>;
using ImageHandle = std::unique_ptr<vel_image, decltype(&vel_image_free)>;

// The picture to shrink: the file, or the first picture among an archive's first entries,
// each looked at by its head only. The host core holds a thumbnailer's limits (pixels, bytes
// read and expanded, slots, entries looked into) and refuses what is above them before it
// allocates anything for it.
bool DecodeForThumbnail(const vel_plugins* plugins, const ThumbnailOptions& options, host::RgbPicture& picture,
                        std::string& subject, std::string& why) {
    vel_limits limits;
    vel_limits_for_thumbnails(&limits);
    limits.max_pixels = static_cast<uint64_t>(options.maxPixels);
    vel_error error;
    FileHandle file(vel_open_path(plugins, options.input.c_str(), &limits, &error), vel_close);
    vel_info info;
    if (!file || vel_identify(file.get(), &info, &error) != VEL_OK) {
        why = error.status == VEL_ERR_NOT_OURS ? "not a picture or an archive of ours" : error.message;
        return false;
    }
    FileHandle entry(nullptr, vel_close);
    vel_file* source = file.get();
    if (info.kind == VEL_KIND_ARCHIVE) {
        size_t index = 0;
        vel_entry e;
        if (vel_first_picture(file.get(), &index, &error) != VEL_OK || vel_entry_at(file.get(), index, &e, &error) != VEL_OK) {
            why = error.message;
            return false;
        }
        subject += std::string(": ") + e.name;
        // A cut entry shows what it holds, the rest as zeros.
        entry.reset(vel_open_entry(file.get(), index, VEL_READ_PARTIAL, &error));
        if (!entry) {
            why = error.message;
            return false;
        }
        source = entry.get();
    }
    ImageHandle image(vel_decode(source, VEL_PIXELS_RGBA8, nullptr, nullptr, &error), vel_image_free);
    if (!image) {
        why = error.message;
        return false;
    }
    size_t stride = 0;
    const uint8_t* rows = vel_image_pixels(image.get(), &stride);
    picture.width = vel_image_width(image.get());
    picture.height = vel_image_height(image.get());
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    for (size_t i = 0, j = 0; j < picture.rgb.size(); i += 4, j += 3) std::memcpy(&picture.rgb[j], rows + i, 3);
    return true;
}

int Thumbnail(const vel_plugins* plugins, const ThumbnailOptions& options) {
    host::RgbPicture picture;
    std::string subject = options.input, why;
    if (!DecodeForThumbnail(plugins, options, picture, subject, why)) {
        Fail(subject, why + "; no thumbnail");
        return kExitFailed;
    }
    int32_t fitWidth = 0, fitHeight = 0;
    host::FitInBox(picture.width, picture.height, options.size, fitWidth, fitHeight);
    const host::RgbPicture small = host::ScaleDown(picture, fitWidth, fitHeight);
    // A thumbnailer names a fresh output file of its own: replace it without asking. No
    // half-written thumbnail is left for a file manager to cache: an output not committed goes.
    OutputFile out;
    if (!out.Open(options.output, true, why) || !host::WritePng(out.Stream(), small, why) || !out.Commit(why)) {
        Fail(options.output, why);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

Command AddThumbnailCommand(CLI::App& app) {
    auto options = std::make_shared<ThumbnailOptions>();
    Command command;
    command.parser = app.add_subcommand(
        "thumbnail", "write a picture, or the first picture of an archive, shrunk to fit SIZE x SIZE as a PNG");
    command.parser->add_option("INPUT", options->input, "a picture or an archive")->required();
    command.parser->add_option("OUTPUT", options->output, "the PNG to write (replaced if it exists; - for stdout)")
        ->required();
    command.parser->add_option("-s,--size", options->size, "the longer side at most, in pixels (default 256)")
        ->check(CLI::Range(1, 4096))
        ->type_name("SIZE");
    command.parser
        ->add_option("--max-pixels", options->maxPixels,
                     "refuse pictures of more than N pixels before decoding (default " +
                         std::to_string(kThumbnailPixelLimit) + ", 32 Mpixel)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    command.run = [options](const vel_plugins* plugins) {
        return ExpandFileOperand(options->input, "thumbnail") ? Thumbnail(plugins, *options) : kExitFailed;
    };
    return command;
}

}  // namespace cli
