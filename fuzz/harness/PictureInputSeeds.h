// Small pictures of every format `velmorin encode` reads, for the picture_input seed corpus:
// written by the formats' own libraries (libpng, libjpeg, giflib, libwebp, libtiff) and, for
// BMP and PNM, from their layouts here. `scratch` is a folder for the writers that want a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzseeds {

struct Picture {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Picture> PictureInputSeeds(const std::string& scratch);

}  // namespace fuzzseeds
