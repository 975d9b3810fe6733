// The pictures `encode` reads: PNG, JPEG, BMP, GIF, TGA, PSD, PNM and the other formats that
// stb_image (Debian's libstb) decodes, turned into RGB rows with any alpha blended onto a
// background colour.
#pragma once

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

// Decodes an open file. Pictures wider or higher than `maxSide`, or of more than `maxPixels`,
// are refused before their pixels are decoded. False with `error` set.
bool ReadPicture(std::FILE* in, const Rgb& background, int32_t maxSide, uint64_t maxPixels, RgbPicture& picture,
                 std::string& error);

}  // namespace host
