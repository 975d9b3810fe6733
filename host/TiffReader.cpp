// TIFF through libtiff (Linux), from memory: the first page, through libtiff's RGBA reader
// (every photometric interpretation it knows: grey, palette, RGB, CMYK, YCbCr, and the
// compressions it was built with). It hands over alpha premultiplied. Its messages go to this
// file's handlers, never to stderr, and no single allocation of its own may pass a bound set
// from the pixel limit.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "PictureReaders.h"

namespace host::readers {

namespace {

struct TiffInput {
    ByteSource source;
    char message[256] = "";
};

TiffInput& Input(thandle_t handle) { return *static_cast<TiffInput*>(handle); }

tmsize_t ReadBytes(thandle_t handle, void* out, tmsize_t length) {
    return length <= 0 ? 0 : static_cast<tmsize_t>(Input(handle).source.Read(out, static_cast<size_t>(length)));
}

tmsize_t WriteBytes(thandle_t, void*, tmsize_t) { return 0; }

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    ByteSource& in = Input(handle).source;
    const uint64_t base = whence == SEEK_CUR ? in.pos : whence == SEEK_END ? in.size : 0;
    // Past the end is allowed (reads there find nothing); a wrap is not.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    in.pos = base + offset;
    return in.pos;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return Input(handle).source.size; }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

// The first error is kept for the message; warnings are dropped. 1: libtiff's own handlers
// are not called.
__attribute__((format(printf, 4, 0))) int OnError(TIFF*, void* user, const char* module, const char* format,
                                                  va_list args) {
    auto* in = static_cast<TiffInput*>(user);
    if (in->message[0] != '\0') return 1;
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    std::snprintf(in->message, sizeof in->message, "%s%s%s", module != nullptr ? module : "",
                  module != nullptr ? ": " : "", text);
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Handles {
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;
    ~Handles() {
        if (tiff != nullptr) TIFFClose(tiff);
        if (options != nullptr) TIFFOpenOptionsFree(options);
    }
};

bool Fail(const TiffInput& input, const char* fallback, std::string& error) {
    error = std::string("cannot decode the TIFF: ") + (input.message[0] != '\0' ? input.message : fallback);
    return false;
}

}  // namespace

bool ReadTiff(const Request& in, RgbPicture& picture, std::string& error) {
    TiffInput input{{in.data, in.size}};
    Handles h;
    h.options = TIFFOpenOptionsAlloc();
    if (h.options == nullptr) return Fail(input, "out of memory", error);
    TIFFOpenOptionsSetErrorHandlerExtR(h.options, OnError, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(h.options, OnWarning, &input);
    // A strip or tile of the largest picture allowed at 16 bits a sample, 4 samples, and room for directories.
    const uint64_t most = std::max<uint64_t>(in.limits.maxPixels * 8, uint64_t{64} << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(h.options, static_cast<tmsize_t>(std::min<uint64_t>(most, INT32_MAX)));
    h.tiff = TIFFClientOpenExt("input", "rm", &input, ReadBytes, WriteBytes, Seek, Close, Size, Map, Unmap, h.options);
    if (h.tiff == nullptr) return Fail(input, "not a TIFF it can open", error);
    uint32_t width = 0, height = 0;
    if (TIFFGetField(h.tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(h.tiff, TIFFTAG_IMAGELENGTH, &height) != 1)
        return Fail(input, "the picture has no size", error);
    if (!FitsLimits(width, height, in.limits, error)) return false;
    char why[1024] = "";
    if (TIFFRGBAImageOK(h.tiff, why) != 1) {
        error = std::string("cannot decode the TIFF: ") + why;
        return false;
    }
    std::vector<uint32_t> raster(size_t{width} * height);
    if (TIFFReadRGBAImageOriented(h.tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) != 1)
        return Fail(input, "the pixels cannot be read", error);
    StartPicture(width, height, in.background, picture);
    uint8_t rgba[4];
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        rgba[0] = static_cast<uint8_t>(TIFFGetR(p)), rgba[1] = static_cast<uint8_t>(TIFFGetG(p));
        rgba[2] = static_cast<uint8_t>(TIFFGetB(p)), rgba[3] = static_cast<uint8_t>(TIFFGetA(p));
        Blend(rgba, 1, Channels::PremultipliedRgba, in.background, &picture.rgb[i * 3]);
    }
    return true;
}

}  // namespace host::readers
