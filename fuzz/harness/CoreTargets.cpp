// libvelmorin as a thumbnailer drives it, on bytes from outside: open from memory under strict
// limits, identify, list, read the heads of entries, take entries whole (with a zero tail) and
// decode every picture into RGBA rows and into the DIB. Whatever the input: every failure is one
// of the core's statuses with a message, a plug-in code only where a plug-in answered, an image
// never larger than the pixel limit allows, and nothing left open or allocated once the handles
// are closed. And libvelmorin's writer, as Image.save and velmorin encode drive it: whatever it
// writes reads back through the plug-ins as the picture it was given.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "FuzzHarness.h"
#include "FuzzSupport.h"
#include "HostRecordLayout.h"
#include "PluginModule.h"
#include "velmorin.h"

namespace fuzzharness {
namespace {

constexpr uint64_t kMaxPixels = 1u << 20;
constexpr size_t kEntriesTried = 8;

const vel_plugins* Plugins() {
    static vel_plugins* plugins = [] {
        vel_error error;
        vel_plugins* p = vel_plugins_load(ProgramDirectory().c_str(), &error);
        FUZZ_CHECK(p != nullptr, "the plug-ins load");
        return p;
    }();
    return plugins;
}

vel_limits StrictLimits() {
    vel_limits limits;
    vel_limits_for_thumbnails(&limits);
    limits.max_pixels = kMaxPixels;
    limits.max_read_bytes = 1u << 20;
    limits.max_expanded_bytes = 4u << 20;
    limits.max_slots = 4096;
    limits.max_entries_examined = kEntriesTried;
    return limits;
}

void CheckError(const vel_error& e) {
    FUZZ_CHECK(e.status != VEL_OK, "a failure has a status");
    FUZZ_CHECK(std::strlen(e.message) > 0, "a failure has a message");
    FUZZ_CHECK((e.status == VEL_ERR_PLUGIN) == (e.plugin_result != -1), "a plug-in code only where a plug-in answered");
}

// The blocks handed in place: every byte of both is there to read.
int TouchBlocks(void*, const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize) {
    volatile uint8_t sink = infoSize > 0 ? info[infoSize - 1] : 0;
    sink = bitsSize > 0 ? bits[bitsSize - 1] : sink;
    (void)sink;
    return 0;
}

void DecodeBothWays(vel_file* picture) {
    vel_error error;
    vel_info info;
    if (vel_identify(picture, &info, &error) != VEL_OK) {
        CheckError(error);
        return;
    }
    if (info.kind != VEL_KIND_PICTURE) {
        // An archive inside an archive: no pixels, said as such.
        FUZZ_CHECK(vel_decode(picture, VEL_PIXELS_RGBA8, nullptr, nullptr, &error) == nullptr &&
                       error.status == VEL_ERR_KIND,
                   "only a picture decodes");
        return;
    }
    for (vel_pixels pixels : {VEL_PIXELS_RGBA8, VEL_PIXELS_DIB}) {
        vel_image* image = vel_decode(picture, pixels, nullptr, nullptr, &error);
        if (image == nullptr) {
            CheckError(error);
            continue;
        }
        const int64_t w = vel_image_width(image), h = vel_image_height(image);
        FUZZ_CHECK(w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= kMaxPixels, "a decoded picture is within the limit");
        FUZZ_CHECK(w == info.width && h == info.height, "the picture is the size identify told");
        size_t stride = 0;
        const uint8_t* rows = vel_image_pixels(image, &stride);
        if (pixels == VEL_PIXELS_RGBA8) {
            FUZZ_CHECK(stride == size_t(w) * 4, "RGBA rows are 4 bytes a pixel");
            // Every byte is there to read (the sanitizers see a read past the rows).
            volatile uint8_t sink = rows[stride * size_t(h) - 1];
            (void)sink;
        }
        vel_image_free(image);
    }
    if (vel_decode_in_place(picture, TouchBlocks, nullptr, nullptr, nullptr, &error) != VEL_OK) CheckError(error);
}

}  // namespace

// Input: the file's bytes.
int CoreTarget(const uint8_t* data, size_t size) {
    Prepare();
    const vel_plugins* plugins = Plugins();
    const Held before = HeldNow();
    const vel_limits limits = StrictLimits();
    vel_error error;
    vel_file* file = vel_open_memory(plugins, data, size, "input", &limits, &error);
    if (file == nullptr) {
        CheckError(error);
        FUZZ_CHECK(HeldNow() == before, "a refused open holds nothing");
        return 0;
    }
    vel_info info;
    if (vel_identify(file, &info, &error) != VEL_OK) {
        CheckError(error);
    } else if (info.kind == VEL_KIND_PICTURE) {
        DecodeBothWays(file);
    } else {
        size_t count = 0;
        FUZZ_CHECK(vel_entry_count(file, &count, &error) == VEL_OK && count == info.entries, "the listing is the one told");
        for (size_t i = 0; i < count && i < kEntriesTried; ++i) {
            vel_entry entry;
            FUZZ_CHECK(vel_entry_at(file, i, &entry, &error) == VEL_OK, "every listed entry is there");
            FUZZ_CHECK(entry.present <= entry.size && entry.whole == (entry.present == entry.size),
                       "an entry's bytes are counted within its size");
            uint8_t head[kHostHeadLength];
            size_t got = 0;
            FUZZ_CHECK(vel_read_entry_head(file, i, head, sizeof head, &got, &error) == VEL_OK, "a head reads");
            FUZZ_CHECK(got <= entry.present, "a head holds no more than the entry has");
            vel_kind kind = VEL_KIND_NONE;
            FUZZ_CHECK(vel_entry_kind(file, i, &kind, &error) == VEL_OK, "an entry's kind is told");
            vel_file* inner = vel_open_entry(file, i, VEL_READ_PARTIAL, &error);
            if (inner == nullptr) {
                CheckError(error);
                continue;
            }
            FUZZ_CHECK(!entry.whole || vel_kind_of(inner) == kind, "an entry whole is what its head told");
            DecodeBothWays(inner);
            vel_close(inner);
        }
        size_t first = 0;
        if (vel_first_picture(file, &first, &error) != VEL_OK) CheckError(error);
        else FUZZ_CHECK(first < count && first < kEntriesTried, "the first picture is among those looked at");
    }
    vel_close(file);
    FUZZ_CHECK(HeldNow() == before, "closing the file releases everything");
    return 0;
}

// Input: format (0 AMP, 1 CMP, 2 CP2, 3 GMP, 4 FMP, others none of ours), depth (0, 8, 16 or 24
// by its low two bits, or the byte itself when bit 7 is set), flags (bit 0 compress, bit 1
// SZDD), width - 1 (up to 64), then RGB rows; as many rows as the bytes fill (up to 64).
int CoreEncodeTarget(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Prepare();
    static const char* const kFormats[] = {"AMP", "CMP", "CP2", "GMP", "FMP", "BMP", ""};
    static const int32_t kDepths[] = {0, 8, 16, 24};
    const char* format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    const int32_t depth = (data[1] & 0x80) != 0 ? data[1] & 0x7F : kDepths[data[1] & 3];
    const vel_encoding encoding{format, depth, data[2] & 1, (data[2] >> 1) & 1};
    const int32_t width = (data[3] & 63) + 1;
    const uint8_t* rgb = data + 4;
    const size_t rowBytes = size_t(width) * 3;
    const auto height = static_cast<int32_t>(std::min<size_t>((size - 4) / rowBytes, 64));
    vel_error error;
    const bool holds = vel_check_encoding(&encoding, width, &error) == VEL_OK;
    if (!holds) CheckError(error);
    void* bytes = nullptr;
    size_t written = 0;
    const vel_status status = vel_encode_rgb(rgb, rowBytes, width, height, &encoding, &bytes, &written, &error);
    if (status != VEL_OK) {
        CheckError(error);
        FUZZ_CHECK(bytes == nullptr, "a refused picture leaves no block");
        FUZZ_CHECK(!holds || height == 0, "what the check lets through is written");
        return 0;
    }
    FUZZ_CHECK(holds && height > 0, "only what the check lets through is written");
    const vel_limits limits = StrictLimits();
    vel_file* file = vel_open_memory(Plugins(), bytes, written, "written", &limits, &error);
    vel_free(bytes);
    FUZZ_CHECK(file != nullptr, "what is written opens");
    vel_info info;
    FUZZ_CHECK(vel_identify(file, &info, &error) == VEL_OK && info.kind == VEL_KIND_PICTURE && info.whole,
               "what is written is a whole picture");
    FUZZ_CHECK(info.width == width && info.height == height && info.depth == (depth == 0 ? 24 : depth),
               "the picture is the size and depth asked for");
    vel_image* image = vel_decode(file, VEL_PIXELS_RGBA8, nullptr, nullptr, &error);
    FUZZ_CHECK(image != nullptr, "what is written decodes");
    size_t stride = 0;
    const uint8_t* rows = vel_image_pixels(image, &stride);
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rowBytes * size_t(height); i += 3)
        colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    // 24 bits and up to 256 colours at 8 come back exactly; 16 bits keep 5 bits a channel.
    const bool exact = info.depth == 24 || (info.depth == 8 && colours.size() <= 256);
    for (size_t y = 0; y < size_t(height); ++y) {
        for (size_t x = 0; x < size_t(width); ++x) {
            for (size_t c = 0; c < 3; ++c) {
                const uint8_t given = rgb[y * rowBytes + x * 3 + c], back = rows[y * stride + x * 4 + c];
                if (exact) FUZZ_CHECK(given == back, "the pixels come back as they were given");
                else if (info.depth == 16) FUZZ_CHECK(given >> 3 == back >> 3, "16 bits keep 5 bits a channel");
            }
        }
    }
    vel_image_free(image);
    vel_close(file);
    return 0;
}

}  // namespace fuzzharness
