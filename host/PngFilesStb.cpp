// PNG on Windows, where there is no libpng to link: read through the Windows Imaging Component
// (the reader encode uses, PictureInput.h), written through Debian's stb_image_write.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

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
