// PNG in and out through Debian's stb_image and stb_image_write (the Windows build, where
// there is no libpng to link).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <cstring>

#include "ImageFiles.h"

namespace host {

bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc* rgb = nullptr;
    if (stbi_info_from_file(in, &width, &height, &channels) == 0) {
        error = std::string("not a PNG picture: ") + stbi_failure_reason();
    } else if (width > 32767 || height > 32767) {
        error = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    } else if ((rgb = stbi_load_from_file(in, &width, &height, &channels, 3)) == nullptr) {
        error = std::string("cannot read the PNG: ") + stbi_failure_reason();
    }
    std::fclose(in);
    if (rgb == nullptr) return false;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    stbi_image_free(rgb);
    return true;
}

namespace {

struct Sink {
    std::FILE* out;
    bool failed;
};

void WriteToFile(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (!sink->failed && std::fwrite(data, 1, static_cast<size_t>(size), sink->out) != static_cast<size_t>(size))
        sink->failed = true;
}

}  // namespace

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error, const RowsFn& rows) {
    // stb_image_write encodes the whole picture in one call: the rows are told before and after.
    if (rows) rows(0, picture.height);
    Sink sink{out, false};
    const int wrote = stbi_write_png_to_func(WriteToFile, &sink, picture.width, picture.height, 3, picture.rgb.data(),
                                             picture.width * 3);
    if (wrote == 0 || sink.failed) {
        error = sink.failed ? std::string("cannot write: ") + std::strerror(errno) : std::string("cannot write the PNG");
        return false;
    }
    if (rows) rows(picture.height, picture.height);
    return true;
}

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error) { return WritePng(out, picture, error, {}); }

}  // namespace host
