// PNG read on Windows, where there is no libpng to link: through the Windows Imaging Component
// (the reader encode uses, PictureInput.h). PNGs are written as on Linux (PngWriter.cpp).
#include <cerrno>
#include <cstring>
#include <vector>

#include "ImageFiles.h"
#include "PictureInput.h"

namespace host {

bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    if (SniffPicture(bytes.data(), bytes.size()) != PictureFormat::Png) {
        error = "not a PNG picture";
        return false;
    }
    // Sides up to 32767, as the Linux reader takes; alpha is blended onto black.
    return DecodePicture(bytes.data(), bytes.size(), Rgb{}, PictureLimits{32767, uint64_t{32767} * 32767}, picture,
                         error);
}

}  // namespace host
