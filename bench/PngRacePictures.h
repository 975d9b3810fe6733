// The picture that `velmorin convert` and its peers turn into a PNG (bench/png_race.py): the
// bitmap-like tiles at 8000 x 6000, written into the cache once as a stored 24-bit CP2 for us,
// as a 24-bit BMP of the same rows for ImageMagick and gzip, and as a PPM for libvips.
#pragma once

#include <string>

namespace bench {

// Writes CACHE/png-race-WxH.cp2, .bmp and .ppm (when absent) and the list bench/png_race.py
// reads (CACHE/png-race.txt: "cp2 PATH", "bmp PATH", "ppm PATH"); false with a message on stderr on failure.
bool PreparePngRacePictures(int width, int height);

}  // namespace bench
