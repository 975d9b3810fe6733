#include "CliThumbnail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ByteOrder.h"
#include "CliCommands.h"
#include "CliSupport.h"
#include "ExpandLzss.h"
#include "ImageFiles.h"
#include "ScaleDown.h"

namespace cli {
namespace {

struct ThumbnailOptions {
    std::string input;
    std::string output;
    int size = 256;
    int64_t maxPixels = kThumbnailPixelLimit;
};

// Archive entries looked at for a picture, and the largest entry read whole to look at it:
// a hostile archive cannot make a thumbnailer read gigabytes or walk a million slots.
constexpr size_t kEntriesTried = 64;
constexpr uint32_t kLargestEntry = 256u << 20;
// The plug-in reads a picture file whole (an archive only where its directory and entries are).
constexpr uintmax_t kLargestPictureFile = 256u << 20;
// The most directory slots of an archive listed for a thumbnail: the listing holds a 428-byte
// record a slot, so a header claiming millions would cost gigabytes before the first picture.
constexpr uint32_t kMostSlots = 65536;

bool WithinLimit(const host::PictureDescription& d, int64_t maxPixels, std::string& why) {
    if (d.width <= 0 || d.height <= 0) {
        why = "the picture has no pixels (" + std::to_string(d.width) + " x " + std::to_string(d.height) + ")";
        return false;
    }
    if (int64_t{d.width} * d.height > maxPixels) {
        why = "the picture is too large for a thumbnail (" + std::to_string(d.width) + " x " +
              std::to_string(d.height) + ", more than " + std::to_string(maxPixels) + " pixels)";
        return false;
    }
    return true;
}

// Decodes a picture file or image once GetPictureInfo has said its size is within the limit.
template <typename Source>
bool DecodeSmallPicture(const host::PluginSet& plugins, const Source& source, int64_t maxPixels,
                        host::RgbPicture& picture, std::string& why) {
    host::PictureDescription description;
    int32_t code = plugins.DescribePicture(source, description);
    if (code != RESULT_OK) {
        why = host::DescribeResult(code);
        return false;
    }
    if (!WithinLimit(description, maxPixels, why)) return false;
    host::Dib dib;
    code = plugins.DecodePicture(source, dib, nullptr);
    if (code != RESULT_OK) {
        why = host::DescribeResult(code);
        return false;
    }
    if (!dib.ToRgb(picture.rgb)) {
        why = "the plug-in's bitmap does not hold the rows it promises";
        return false;
    }
    picture.width = dib.Width();
    picture.height = dib.Height();
    return true;
}

// The slot count an archive's header claims (CLA at 4, CPA at 12; a compressed CLA's from the
// head of its stream, expanded), or 0 when the head is too short to say.
uint32_t ClaimedSlots(const host::Bytes& head) {
    uint8_t header[32] = {};
    if (head.size() >= 14 && std::memcmp(head.data(), "SZDD", 4) == 0) {
        ExpandLzss(head.data() + 14, static_cast<uint32_t>(std::min<size_t>(64, head.size() - 14)), header,
                   sizeof header);
    } else {
        std::memcpy(header, head.data(), std::min(head.size(), sizeof header));
    }
    return ReadLe32(header + (std::memcmp(header, "CPA", 4) == 0 ? 12 : 4));
}

// The first entry of the archive that is a picture.
bool FirstPictureOfArchive(const host::PluginSet& plugins, const std::string& path, const host::Bytes& head,
                           int64_t maxPixels, host::RgbPicture& picture, std::string& why) {
    const uint32_t slots = ClaimedSlots(head);
    if (slots > kMostSlots) {
        why = "the archive claims too many entries for a thumbnail (" + std::to_string(slots) + ", more than " +
              std::to_string(kMostSlots) + ")";
        return false;
    }
    std::vector<host::ArchiveEntryInfo> entries;
    const int32_t code = plugins.ListArchive(path, entries);
    if (code != RESULT_OK) {
        why = host::DescribeResult(code);
        return false;
    }
    const size_t tried = std::min(entries.size(), kEntriesTried);
    for (size_t i = 0; i < tried; ++i) {
        if (entries[i].size > kLargestEntry) continue;
        host::Bytes image;
        if (plugins.ExtractEntry(path, entries[i].position, image) != RESULT_OK) continue;
        if (plugins.Identify(image.data(), image.size()) != host::PluginKind::Picture) continue;
        if (DecodeSmallPicture(plugins, image, maxPixels, picture, why)) return true;
        why = entries[i].name + ": " + why;
        return false;
    }
    why = "no picture among the first " + std::to_string(tried) + " entries of the archive";
    return false;
}

int Thumbnail(const host::PluginSet& plugins, const ThumbnailOptions& options) {
    host::Bytes head;
    std::string why;
    if (!ReadHead(options.input, head, why)) {
        Fail(options.input, why);
        return kExitFailed;
    }
    host::RgbPicture picture;
    bool ok = false;
    switch (plugins.Identify(head.data(), head.size())) {
        case host::PluginKind::Picture: {
            std::error_code error;
            const uintmax_t bytes = std::filesystem::file_size(options.input, error);
            if (!error && bytes > kLargestPictureFile) {
                why = "the file is too large for a thumbnail (" + std::to_string(bytes) + " bytes)";
                break;
            }
            ok = DecodeSmallPicture(plugins, options.input, options.maxPixels, picture, why);
            break;
        }
        case host::PluginKind::Archive:
            ok = FirstPictureOfArchive(plugins, options.input, head, options.maxPixels, picture, why);
            break;
        case host::PluginKind::None:
            why = "not a picture or an archive of ours: " + host::DescribeResult(RESULT_UNKNOWN_FORMAT);
            break;
    }
    if (!ok) {
        Fail(options.input, why);
        return kExitFailed;
    }
    int32_t fitWidth = 0, fitHeight = 0;
    host::FitInBox(picture.width, picture.height, options.size, fitWidth, fitHeight);
    const host::RgbPicture small = host::ScaleDown(picture, fitWidth, fitHeight);
    // A thumbnailer names a fresh output file of its own: replace it without asking.
    std::FILE* out = CreateOutput(options.output, true, why);
    if (out == nullptr) {
        Fail(options.output, why);
        return kExitFailed;
    }
    // No half-written thumbnail is left for a file manager to cache.
    if (!host::WritePng(out, small, why)) {
        DiscardOutput(out);
        Fail(options.output, why);
        return kExitFailed;
    }
    if (!FinishOutput(out, why)) {
        Fail(options.output, why);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

ThumbnailCommand AddThumbnailCommand(CLI::App& app) {
    auto options = std::make_shared<ThumbnailOptions>();
    ThumbnailCommand command;
    command.command = app.add_subcommand(
        "thumbnail", "write a picture, or the first picture of an archive, shrunk to fit SIZE x SIZE as a PNG");
    command.command->add_option("INPUT", options->input, "a picture or an archive")->required();
    command.command->add_option("OUTPUT", options->output, "the PNG to write (replaced if it exists; - for stdout)")
        ->required();
    command.command->add_option("-s,--size", options->size, "the longer side at most, in pixels (default 256)")
        ->check(CLI::Range(1, 4096))
        ->type_name("SIZE");
    command.command
        ->add_option("--max-pixels", options->maxPixels,
                     "refuse pictures of more than N pixels before decoding (default " +
                         std::to_string(kThumbnailPixelLimit) + ", 32 Mpixel)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    command.run = [options](const host::PluginSet& plugins) { return Thumbnail(plugins, *options); };
    return command;
}

}  // namespace cli
