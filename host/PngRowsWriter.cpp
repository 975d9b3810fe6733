// PNG written row by row through libpng, telling the caller as the rows go out (the
// progress bar of convert covers the writing, most of a conversion's time).
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "ImageFiles.h"

namespace host {

namespace {

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    ~PngWriteState() { png_destroy_write_struct(&png, &info); }
};

void PngFailed(png_structp png, png_const_charp message) {
    static_cast<PngWriteState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
void PngWarned(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error, const RowsFn& rows) {
    PngWriteState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngFailed, PngWarned);
    if (state.png == nullptr || (state.info = png_create_info_struct(state.png)) == nullptr) {
        error = "out of memory";
        return false;
    }
    const auto width = static_cast<size_t>(picture.width);
    const auto height = picture.height;
    // libpng reports errors by a long jump; nothing with a destructor lives in between.
    if (setjmp(png_jmpbuf(state.png)) != 0) {
        // libpng's own text for a failed write says nothing of why.
        error = std::ferror(out) ? std::string("cannot write: ") + std::strerror(errno)
                : state.message.empty() ? std::string("cannot write the PNG") : state.message;
        return false;
    }
    png_init_io(state.png, out);
    png_set_IHDR(state.png, state.info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.png, state.info);
    for (int32_t y = 0; y < height; ++y) {
        png_write_row(state.png, &picture.rgb[static_cast<size_t>(y) * width * 3]);
        if (rows && (y % 64 == 63 || y + 1 == height)) rows(y + 1, height);
    }
    png_write_end(state.png, nullptr);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace host
