// Shrinking a picture to fit a square, by area averaging: every output pixel is the mean of
// the source area it covers, partial pixels weighted by the part covered. Exact in integers.
#pragma once

#include <cstdint>

#include "ImageFiles.h"

namespace host {

// The size that keeps the aspect of width x height and fits `box` x `box` (never larger than
// the picture: small pictures keep their size). Both sides are at least 1.
void FitInBox(int32_t width, int32_t height, int32_t box, int32_t& fitWidth, int32_t& fitHeight);

// `picture` scaled to fitWidth x fitHeight, each no larger than the picture's own side.
RgbPicture ScaleDown(const RgbPicture& picture, int32_t fitWidth, int32_t fitHeight);

}  // namespace host
