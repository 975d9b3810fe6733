// PNG read on Linux, through libpng's simplified API. The Windows build reads them through
// PngFilesWic.cpp; both write them through PngWriter.cpp.
#include <png.h>

#include <cstring>

#include "ImageFiles.h"

namespace host {

bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    if (image.width > 32767 || image.height > 32767) {
        png_image_free(&image);
        error = "picture too large (" + std::to_string(image.width) + " x " + std::to_string(image.height) + ")";
        return false;
    }
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        return false;
    }
    return true;
}

}  // namespace host
