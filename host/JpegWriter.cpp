// JPEG out through libjpeg-turbo (Linux), into memory; libjpeg's errors as JpegErrors.h takes them.
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "JpegErrors.h"
#include "PictureOutputs.h"

namespace host {
namespace {

constexpr int kQuality = 90;

// Owns all that must outlive a longjmp. It lives in EncodeJpeg's frame, so its destructor runs
// whether Compress finishes or jumps out.
struct Compressor {
    // Zeroed, so destroying it is harmless even if creation never got far.
    jpeg_compress_struct info{};
    JpegError error;
    unsigned char* buffer = nullptr;  // jpeg_mem_dest's, malloc'ed
    unsigned long size = 0;
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// The setjmp frame: only plain pointers and numbers here.
bool Compress(Compressor& c, const RgbPicture& picture) {
    // The error manager and the jump target must be ready before jpeg_create_compress, which can
    // already fail.
    c.info.err = jpeg_std_error(&c.error.manager);
    c.error.manager.error_exit = JpegOnError;
    if (setjmp(c.error.jump) != 0) return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(picture.width);
    c.info.image_height = static_cast<JDIMENSION>(picture.height);
    c.info.input_components = 3;
    c.info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; they also reset the
    // quality, so that is set after.
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, kQuality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    const size_t stride = static_cast<size_t>(picture.width) * 3;
    while (c.info.next_scanline < c.info.image_height) {
        // libjpeg only reads the row, though its type is not const. Writing it advances
        // next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(picture.rgb.data() + stride * c.info.next_scanline);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    // Flushes the last bytes and sets `buffer` and `size` to their final values.
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

bool EncodeJpeg(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error) {
    // JPEG's sizes are 16-bit.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 65535 || picture.height > 65535) {
        error = "a JPEG holds 1 to 65535 pixels a side";
        return false;
    }
    Compressor c;
    if (!Compress(c, picture)) {
        error = std::string("cannot encode the JPEG: ") + c.error.message;
        return false;
    }
    // Copied, because the destructor frees libjpeg's buffer. `file` is left untouched on failure.
    file.assign(c.buffer, c.buffer + c.size);
    return true;
}

}  // namespace host
