// Pictures: refused above the caller's limits before anything is allocated for them, then
// decoded through GetPicture into the plug-in's bitmap or into top-down RGBA rows.
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "CoreAccess.h"
#include "CoreHandles.h"
#include "HostContract.h"
#include "MappedFile.h"
#include "PictureCheck.h"
#include "SignedLength.h"

namespace {

// Below this a file is read as before: a mapping costs more than the copy it saves.
constexpr size_t kMappedFileSmallest = size_t{1} << 20;

// The caller's progress function and whether it asked to stop. Decode needs the flag afterwards to
// tell a cancelled decode from one the plug-in gave up itself.
struct Progress {
    vel_progress_fn fn = nullptr;
    void* user = nullptr;
    bool stopped = false;
};

// What the whole picture costs, against the limits; VEL_OK when within them.
vel_status CheckLimits(const vel_file& file, const host::PictureDescription& d, vel_error* error) {
    const vel_limits& limits = file.limits;
    const uint64_t length = file.inMemory ? file.image.size() : file.size;
    // The plug-in reads a picture file whole.
    if (limits.max_read_bytes != 0 && length > limits.max_read_bytes)
        return core::Fail(error, VEL_ERR_LIMIT, "the file is " + core::Bytes(length) + ", above the limit of " +
                                                    core::Bytes(limits.max_read_bytes));
    // Checked before decoding, because the length on disk says nothing about how large a
    // container's content becomes.
    if (const vel_status s = core::CheckExpandedLimit(file, error); s != VEL_OK) return s;
    if (d.width <= 0 || d.height <= 0) return core::Fail(error, VEL_ERR_EMPTY, core::NoPixelsWords(d.width, d.height));
    if (const std::string words = core::PixelLimitWords(d.width, d.height, limits.max_pixels); !words.empty())
        return core::Fail(error, VEL_ERR_LIMIT, words);
    return VEL_OK;
}

// Size and stride are set only when the conversion succeeds. Rows carry no padding: 5 pixels take
// 20 bytes.
bool ToRgba(const host::DibView& dib, vel_image& out) {
    if (!dib.ToRgba(out.pixels)) return false;
    out.width = dib.Width();
    out.height = dib.Height();
    out.stride = size_t(out.width) * 4;
    return true;
}

}  // namespace

namespace core {

// An empty string means within the limit, and a limit of 0 means none. Sides of zero or less
// return first, since a negative one would turn huge as an unsigned number. Two 32-bit sides
// cannot overflow the 64-bit product. A picture with exactly maxPixels passes.
std::string PixelLimitWords(int64_t width, int64_t height, uint64_t maxPixels) {
    if (width <= 0 || height <= 0 || maxPixels == 0) return "";
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels <= maxPixels) return "";
    return std::to_string(width) + " x " + std::to_string(height) + " is " + Mpixel(pixels) + ", above the limit of " +
           Mpixel(maxPixels);
}

std::string NoPixelsWords(int64_t width, int64_t height) {
    return "the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

}  // namespace core

namespace {

// Refuses the picture above its limits, then decodes it through GetPicture, handing `use` the
// plug-in's blocks in place. VEL_OK, or the status with `error` set.
vel_status Decode(vel_file* picture, const host::DibFn& use, vel_progress_fn progress, void* user, vel_error* error) {
    // An archive and an unrecognized file get different statuses, so a caller can tell the wrong
    // call from a foreign file.
    if (picture->kind != host::PluginKind::Picture)
        return core::Fail(error, picture->kind == host::PluginKind::Archive ? VEL_ERR_KIND : VEL_ERR_NOT_OURS,
                          picture->kind == host::PluginKind::Archive ? "an archive, not a picture"
                                                                     : "not a picture of ours");
    const host::PluginSet& set = picture->plugins->set;
    // The size from the head alone, so that the limits hold before the file is read whole.
    host::PictureDescription d;
    int32_t code = set.DescribePicture(picture->head.data(), picture->headLength, d);
    if (code != RESULT_OK) return core::FailWithResult(error, code);
    if (const vel_status s = CheckLimits(*picture, d, error); s != VEL_OK) return s;
    Progress state{progress, user, false};
    // Once the caller's function returns nonzero, stopped stays set: the function is not called
    // again and each later report answers false. The lambda refers to state on this stack frame,
    // so it must not be kept beyond this call.
    const host::ProgressFn onRows = [&state](int32_t done, int32_t total) {
        if (state.fn != nullptr && state.fn(state.user, done, total) != 0) state.stopped = true;
        return !state.stopped;
    };
    if (picture->inMemory) {
        code = set.DecodePicture(picture->image.data(), picture->image.size(), use, onRows);
    } else {
        // Where the program allows it, a large file reaches the plug-in as memory input, mapped:
        // the same bytes, none copied.
        std::optional<core::MappedFile> mapped;
        // The mapping is declared outside the decode call and lives until the end of this block,
        // so the bytes stay mapped while use runs.
        if (core::MappedPictureFilesAllowed()) mapped.emplace(picture->path, kMappedFileSmallest);
        // Falls back to reading by path when mapping is not allowed, when nothing was mapped, or
        // when the file is longer than a signed length can tell.
        code = mapped && mapped->Data() != nullptr && mapped->Size() <= kLargestSignedLength
                   ? set.DecodePicture(mapped->Data(), mapped->Size(), use, onRows)
                   : set.DecodePicture(picture->path, use, onRows);
    }
    // Measured whether or not the decode worked: a failure uses it for its words, and vel_decode
    // reads the stored result for the image's shortfall.
    const host::PictureData& data = core::MeasureData(*picture);
    // Both conditions are needed. An abort the caller did not ask for is reported below as the
    // plug-in's failure.
    if (code == RESULT_ABORTED && state.stopped) return core::Fail(error, VEL_ERR_CANCELLED, "stopped");
    if (code != RESULT_OK) {
        const std::string shortfall = data.Shortfall();
        return core::FailWithResult(error, code, shortfall.empty() ? "" : shortfall + ": ");
    }
    return VEL_OK;
}

}  // namespace

extern "C" {

// The taker sees the plug-in's own blocks, not copies, so it must copy whatever it wants to keep
// after it returns.
vel_status vel_decode_in_place(vel_file* picture, vel_dib_fn use, void* use_user, vel_progress_fn progress, void* user,
                               vel_error* error) {
    core::Clear(error);
    if (picture == nullptr || use == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no picture or no taker given");
    bool taken = true;
    try {
        const vel_status s = Decode(picture, [&](const host::DibView& dib) {
            // The taker has no way to fail the decode itself, so a nonzero answer is remembered
            // here and becomes VEL_ERR_OPEN once Decode is done.
            taken = use(use_user, dib.info, dib.infoSize, dib.bits, dib.bitsSize) == 0;
        }, progress, user, error);
        if (s != VEL_OK) return s;
    } catch (const std::bad_alloc&) {
        return core::Fail(error, VEL_ERR_MEMORY, "no memory for the decoded picture");
    }
    if (!taken) return core::Fail(error, VEL_ERR_OPEN, "the decoded bitmap could not be used");
    return VEL_OK;
}

// Unlike vel_decode_in_place, this copies or converts the bitmap into an image of its own, which
// stays valid after the picture is closed. The caller releases it with vel_image_free.
vel_image* vel_decode(vel_file* picture, vel_pixels pixels, vel_progress_fn progress, void* user, vel_error* error) {
    core::Clear(error);
    if (picture == nullptr || (pixels != VEL_PIXELS_DIB && pixels != VEL_PIXELS_RGBA8)) {
        core::Fail(error, VEL_ERR_ARGUMENT, "no picture or no pixel layout given");
        return nullptr;
    }
    try {
        auto out = std::make_unique<vel_image>();
        // Decode can return VEL_OK although the conversion to RGBA failed, since the callback
        // returns nothing. This flag carries that failure out.
        bool delivered = false;
        const host::DibFn use = [&](const host::DibView& dib) {
            if (pixels == VEL_PIXELS_DIB) {
                out->dib = true;
                out->width = dib.Width();
                out->height = dib.Height();
                out->stride = dib.Stride();
                out->info.assign(dib.info, dib.info + dib.infoSize);
                out->pixels.assign(dib.bits, dib.bits + dib.bitsSize);
                delivered = true;
            } else {
                delivered = ToRgba(dib, *out);
            }
        };
        if (Decode(picture, use, progress, user, error) != VEL_OK) return nullptr;
        if (!delivered) {
            // Passes RESULT_OK as the plug-in's code, because the plug-in itself reported success.
            core::Fail(error, VEL_ERR_PLUGIN, "the plug-in's bitmap does not hold the rows it promises", RESULT_OK);
            return nullptr;
        }
        // A picture whose data ends early may still decode. It is then returned with these words,
        // so a caller should look at them even on success.
        out->shortfall = core::MeasureData(*picture).Shortfall();
        return out.release();
    } catch (const std::bad_alloc&) {
        core::Fail(error, VEL_ERR_MEMORY, "no memory for the decoded picture");
        return nullptr;
    }
}

int32_t vel_image_width(const vel_image* image) { return image != nullptr ? image->width : 0; }
int32_t vel_image_height(const vel_image* image) { return image != nullptr ? image->height : 0; }

// The pointer belongs to the image and ends with it. For a DIB the rows are as the bitmap stores
// them, otherwise they are RGBA. A null image leaves *stride untouched.
const uint8_t* vel_image_pixels(const vel_image* image, size_t* stride) {
    if (image == nullptr) return nullptr;
    if (stride != nullptr) *stride = image->stride;
    return image->pixels.data();
}

// Null for an RGBA image, which has no info block. *size is then left as it was, so test the
// pointer first.
const uint8_t* vel_image_dib_info(const vel_image* image, size_t* size) {
    if (image == nullptr || !image->dib) return nullptr;
    if (size != nullptr) *size = image->info.size();
    return image->info.data();
}

// Never null: an empty string stands for nothing missing and also for no image.
const char* vel_image_shortfall(const vel_image* image) { return image != nullptr ? image->shortfall.c_str() : ""; }

void vel_image_free(vel_image* image) { delete image; }

}  // extern "C"
