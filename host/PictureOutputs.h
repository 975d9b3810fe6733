// The picture files convert writes besides PNG and BMP, made from top-down 8-bit RGB rows,
// each through an encoder the system keeps up to date: on Linux JPEG through libjpeg-turbo
// (quality 90, 4:2:0), WebP through libwebp (lossless: every pixel kept) and TIFF through
// libtiff (RGB, 8 bits a channel, deflate with the horizontal predictor); on Windows JPEG and
// TIFF through the Windows Imaging Component (its own settings), which has no WebP encoder.
// Each makes the whole file in memory; false with `error` set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageFiles.h"

namespace host {

bool EncodeJpeg(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error);
bool EncodeWebp(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error);
bool EncodeTiff(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error);

}  // namespace host
