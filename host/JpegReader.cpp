// JPEG through libjpeg-turbo (Linux), from memory: grey, YCbCr and RGB come out as RGB; CMYK
// and YCCK as CMYK, turned to RGB as (255 - C)(255 - K) / 255, the inks stored inverted when
// an Adobe marker says so (as Photoshop and libjpeg write them). A stream that ends before
// its last row is refused, as is one of more than kMostScans scans (a small progressive file
// can otherwise ask for hours of work). libjpeg reports errors by longjmp: the frame that
// calls setjmp holds nothing with a destructor.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <vector>

#include "JpegErrors.h"
#include "PictureReaders.h"

namespace host::readers {

namespace {

constexpr int kMostScans = 1000;

using host::JpegError;

[[noreturn]] void Stop(j_common_ptr info, const char* why) { host::JpegStop(info, why); }

void OnError(j_common_ptr info) { host::JpegOnError(info); }

// Warnings about damaged data are passed over (libjpeg mends what it can), but a stream cut
// short would be filled with grey: refused.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) Stop(info, "the data ends early");
}

void OnProgress(j_common_ptr info) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMostScans) Stop(info, "more than 1000 scans");
}

struct Decompressor {
    jpeg_decompress_struct info{};
    JpegError error;
    jpeg_progress_mgr progress{};
    std::vector<uint8_t> row;
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

bool Decode(const Request& in, Decompressor& d, RgbPicture& picture, std::string& error) {
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.progress.progress_monitor = OnProgress;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, in.data, static_cast<unsigned long>(in.size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) Stop(reinterpret_cast<j_common_ptr>(&d.info), "no picture");
    if (!FitsLimits(d.info.image_width, d.info.image_height, in.limits, error)) return false;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.info);
    const int channels = cmyk ? 4 : 3;
    const JDIMENSION width = d.info.output_width;
    if (d.info.output_components != channels || width != d.info.image_width ||
        d.info.output_height != d.info.image_height)
        Stop(reinterpret_cast<j_common_ptr>(&d.info), "unexpected output layout");
    StartPicture(width, d.info.output_height, in.background, picture);
    d.row.resize(size_t{width} * 4);
    const bool inverted = cmyk && d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        uint8_t* out = &picture.rgb[size_t{d.info.output_scanline} * width * 3];
        JSAMPROW rows[1] = {cmyk ? d.row.data() : out};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) Stop(reinterpret_cast<j_common_ptr>(&d.info), "a row is missing");
        if (!cmyk) continue;
        for (size_t x = 0; x < width; ++x, out += 3) {
            const uint8_t* p = &d.row[x * 4];
            const unsigned k = inverted ? p[3] : 255u - p[3];
            for (size_t c = 0; c < 3; ++c) {
                const unsigned ink = inverted ? p[c] : 255u - p[c];
                out[c] = static_cast<uint8_t>((ink * k + 127) / 255);
            }
        }
    }
    // What follows the last row (the end marker, trailing bytes) is not read.
    jpeg_abort_decompress(&d.info);
    return true;
}

}  // namespace

bool ReadJpeg(const Request& in, RgbPicture& picture, std::string& error) {
    Decompressor d;
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = OnError;
    d.error.manager.emit_message = OnMessage;
    error.clear();
    if (Decode(in, d, picture, error)) return true;
    if (error.empty()) error = std::string("cannot decode the JPEG: ") + d.error.message;
    return false;
}

}  // namespace host::readers
