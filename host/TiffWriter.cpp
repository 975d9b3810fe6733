// TIFF out through libtiff (Linux), into memory: one RGB strip of about 64 KiB after another,
// deflate with the horizontal predictor. libtiff's messages go to this call's handlers, never
// to stderr (jobs write at once).
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PictureOutputs.h"

namespace host {
namespace {

// The one object behind both the I/O callbacks and the message handler. `pos` may lie past the end
// of `bytes` after a seek.
struct TiffOutput {
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    char message[256] = "";
};

TiffOutput& Output(thandle_t handle) { return *static_cast<TiffOutput*>(handle); }

tmsize_t ReadBytes(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t WriteBytes(thandle_t handle, void* data, tmsize_t length) {
    TiffOutput& out = Output(handle);
    if (length <= 0) return 0;
    const auto n = static_cast<size_t>(length);
    // A write may overwrite earlier bytes, extend the end or start past it. With 8 bytes held, pos
    // 10 and 4 to write, the buffer grows to 14 and bytes 8 and 9 are 0.
    if (out.pos + n > out.bytes.size()) out.bytes.resize(static_cast<size_t>(out.pos) + n);
    std::memcpy(out.bytes.data() + out.pos, data, n);
    out.pos += n;
    return length;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    TiffOutput& out = Output(handle);
    const uint64_t base = whence == SEEK_CUR ? out.pos : whence == SEEK_END ? out.bytes.size() : 0;
    // toff_t is unsigned, so a sum that would wrap is refused, and so is a negative step from a
    // position above 0.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    out.pos = base + offset;
    return out.pos;
}

// Nothing to release: the bytes belong to EncodeTiff's TiffOutput, which reads them after
// TIFFClose.
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return Output(handle).bytes.size(); }

// 0 tells libtiff that the output cannot be mapped, so it uses the read and write callbacks
// instead.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

// The first error is kept for the message; warnings are dropped. 1: libtiff's own handlers
// are not called.
__attribute__((format(printf, 4, 0))) int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* out = static_cast<TiffOutput*>(user);
    if (out->message[0] == '\0') std::vsnprintf(out->message, sizeof out->message, format, args);
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool EncodeTiff(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error) {
    if (picture.width <= 0 || picture.height <= 0) {
        error = "the picture has no pixels to write";
        return false;
    }
    TiffOutput out;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        error = "cannot encode the TIFF: out of memory";
        return false;
    }
    // Set before the open, so that an error in opening also lands in out.message.
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &out);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &out);
    TIFF* tiff = TIFFClientOpenExt("output", "w", &out, ReadBytes, WriteBytes, Seek, Close, Size, Map, Unmap, options);
    bool ok = tiff != nullptr;
    const size_t stride = static_cast<size_t>(picture.width) * 3;
    if (ok) {
        // A width of 1000 has a stride of 3000 and gives 21 rows a strip. From 21846 pixels on, a
        // row is longer than 65536 bytes and the division gives 0, hence the minimum of 1.
        const uint32_t rowsPerStrip = static_cast<uint32_t>(std::max<size_t>(1, 65536 / stride));
        // The chain stops at the first tag refused. The predictor must follow the compression,
        // because libtiff knows that tag only once the deflate codec is chosen.
        ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width)) &&
             TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height)) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
             TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
             TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
             TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
             TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<uint8_t> row(stride);
        for (int32_t y = 0; ok && y < picture.height; ++y) {
            // libtiff may change the row it is given (the predictor works in place).
            std::memcpy(row.data(), picture.rgb.data() + stride * static_cast<size_t>(y), stride);
            // Rows go in ascending order, as a compressed strip has to be written from its start;
            // the first failure ends the loop.
            ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        // Flushes the last strip and writes the tags. TIFFClose runs after a failure too, since it
        // frees the handle.
        ok = ok && TIFFWriteDirectory(tiff) == 1;
        TIFFClose(tiff);
    }
    TIFFOpenOptionsFree(options);
    if (!ok) {
        error = std::string("cannot encode the TIFF") + (out.message[0] != '\0' ? ": " : "") + out.message;
        return false;
    }
    // Only reached on success, so a failed call leaves the caller's `file` as it was.
    file = std::move(out.bytes);
    return true;
}

}  // namespace host
