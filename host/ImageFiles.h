// The picture files of the Linux side: PNG in (libpng) and out (PngEncoder.h), BMP out, and
// the turn of an RGB picture into the stored rows of one of our formats at a chosen depth.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PictureWriter.h"
#include "PluginSet.h"

namespace host {

// Top-down rows of 3 bytes a pixel: red, green, blue.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// False with `error` set when the file cannot be read as a PNG.
bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error);
// Writes to an open stream (a file or stdout).
bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error);
// The same, telling `rows` (rows written, rows in all) as the rows go out.
using RowsFn = std::function<void(int32_t done, int32_t all)>;
bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error, const RowsFn& rows);
// A Windows bitmap file of the decoded DIB, as the plug-in delivered it.
bool WriteBmp(std::FILE* out, const Dib& dib, std::string& error);
bool WriteBmp(std::FILE* out, const DibView& dib, std::string& error);

// The stored rows of `picture` at 8, 16 or 24 bits. At 8 bits a picture of at most 256
// colours keeps them exactly; one of more gets a 256-colour palette by median cut. 16 bits
// keeps 5 bits a channel.
writers::StoredPicture ToStoredPicture(const RgbPicture& picture, int bitDepth);

}  // namespace host
