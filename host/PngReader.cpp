// PNG through libpng (Linux), from memory. Every colour type and depth comes out as 8-bit
// RGBA rows: palettes and tRNS expanded, grey widened, 16-bit samples scaled with rounding
// (png_set_scale_16), interlaced pictures through libpng's passes over the whole picture.
// libpng reports errors by longjmp: the frame that calls setjmp holds nothing with a
// destructor, and what it fills belongs to its caller.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "PictureReaders.h"

namespace host::readers {

namespace {

struct PngInput {
    ByteSource source;
    char message[256] = "";
    std::vector<uint8_t> rgba{};  // one row, or the whole picture when it is interlaced
};

void OnError(png_structp png, png_const_charp message) {
    auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}  // libpng goes on; so do we

void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (in->source.Read(out, length) != length) png_error(png, "the data ends early");
}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

bool Decode(const Request& in, const ReadStruct& s, PngInput& input, RgbPicture& picture, std::string& error) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    const auto side = static_cast<png_uint_32>(in.limits.maxSide);
    png_set_user_limits(s.png, side, side);
    png_set_read_fn(s.png, &input, ReadBytes);
    png_read_info(s.png, s.info);
    const png_uint_32 width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
    if (!FitsLimits(width, height, in.limits, error)) return false;
    png_set_expand(s.png);
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != size_t{width} * 4) png_error(s.png, "unexpected row layout");
    StartPicture(width, height, in.background, picture);
    const size_t rowBytes = size_t{width} * 4;
    if (passes > 1) {
        // Each pass fills in more pixels of rows that the earlier passes began.
        input.rgba.assign(rowBytes * height, 0);
        for (int pass = 0; pass < passes; ++pass)
            for (size_t y = 0; y < height; ++y) png_read_row(s.png, &input.rgba[y * rowBytes], nullptr);
        Blend(input.rgba.data(), size_t{width} * height, Channels::Rgba, in.background, picture.rgb.data());
    } else {
        input.rgba.assign(rowBytes, 0);
        for (size_t y = 0; y < height; ++y) {
            png_read_row(s.png, input.rgba.data(), nullptr);
            Blend(input.rgba.data(), width, Channels::Rgba, in.background, &picture.rgb[y * width * 3]);
        }
    }
    // The chunks after the last row are not read: a picture whose rows are whole is taken.
    return true;
}

}  // namespace

bool ReadPngFile(const Request& in, RgbPicture& picture, std::string& error) {
    PngInput input{{in.data, in.size}};
    ReadStruct s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
    if (s.png != nullptr) s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        error = "cannot decode the PNG: out of memory";
        return false;
    }
    error.clear();
    if (Decode(in, s, input, picture, error)) return true;
    if (error.empty()) error = std::string("cannot decode the PNG: ") + input.message;
    return false;
}

}  // namespace host::readers
