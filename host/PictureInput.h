// The pictures `encode` reads, told by their first bytes, never by a file name: PNG, JPEG,
// GIF (its first frame), WebP, TIFF (its first page), BMP and PNM (netpbm's P1-P6). Each is
// turned into RGB rows with any alpha blended onto a background colour. On Linux the formats
// with a maintained library go through it (libpng, libjpeg-turbo, giflib, libwebp, libtiff);
// on Windows through the system's Windows Imaging Component. BMP and PNM are read by our own
// readers (BmpReader.cpp, NetpbmReader.cpp) on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ImageFiles.h"

namespace host {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// "black", "white", "#RRGGBB" or "RRGGBB"; false when it is none of them.
bool ParseColour(const std::string& text, Rgb& colour);

enum class PictureFormat { Unknown, Png, Jpeg, Gif, Webp, Tiff, Bmp, Netpbm };

// The format a file's first bytes name (a pure look at `head`; Unknown for anything else).
PictureFormat SniffPicture(const uint8_t* head, size_t length);
const char* FormatName(PictureFormat format);  // "PNG", "JPEG", ...

// What a caller allows: a picture wider or higher than `maxSide`, or of more than `maxPixels`,
// is refused from its header, before a pixel buffer is allocated.
struct PictureLimits {
    int32_t maxSide = 32767;
    uint64_t maxPixels = uint64_t{256} << 20;
};

// Decodes a whole file held in memory. False with `error` set (one line: what failed).
bool DecodePicture(const uint8_t* data, size_t size, const Rgb& background, const PictureLimits& limits,
                   RgbPicture& picture, std::string& error);

// Reads an open file to its end (at most 2 GiB - 1) and decodes it.
bool ReadPicture(std::FILE* in, const Rgb& background, int32_t maxSide, uint64_t maxPixels, RgbPicture& picture,
                 std::string& error);

}  // namespace host
