// RGB pictures, and their turn into the stored rows of one of our formats at a chosen depth:
// what the CLI's encode and the host core's vel_encode_rgb write.
#pragma once

#include <cstdint>
#include <vector>

#include "PictureWriter.h"

namespace host {

// Top-down rows of 3 bytes a pixel: red, green, blue.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The stored rows of `picture` at 8, 16 or 24 bits. At 8 bits a picture of at most 256
// colours keeps them exactly; one of more gets a 256-colour palette by median cut. 16 bits
// keeps 5 bits a channel.
writers::StoredPicture ToStoredPicture(const RgbPicture& picture, int bitDepth);

}  // namespace host
