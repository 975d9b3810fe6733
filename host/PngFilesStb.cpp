// PNG in and out through Debian's stb_image and stb_image_write (the Windows build, where
// there is no libpng to link).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <cstring>

#include "ImageFiles.h"

namespace host {

bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error) {
    int width = 0, height = 0, channels = 0;
    if (stbi_info(path.c_str(), &width, &height, &channels) == 0) {
        error = std::string("not a PNG picture: ") + stbi_failure_reason();
        return false;
    }
    if (width > 32767 || height > 32767) {
        error = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    stbi_uc* rgb = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (rgb == nullptr) {
        error = std::string("cannot read the PNG: ") + stbi_failure_reason();
        return false;
    }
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

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error) {
    Sink sink{out, false};
    const int wrote = stbi_write_png_to_func(WriteToFile, &sink, picture.width, picture.height, 3, picture.rgb.data(),
                                             picture.width * 3);
    if (wrote == 0 || sink.failed) {
        error = std::string("cannot write the PNG: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace host
