// WebP out through libwebp (Linux), lossless: every pixel as the plug-in decoded it.
#include <webp/encode.h>

#include "PictureOutputs.h"

namespace host {

bool EncodeWebp(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error) {
    // WebP's sizes are 14-bit.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > WEBP_MAX_DIMENSION ||
        picture.height > WEBP_MAX_DIMENSION) {
        error = "a WebP holds 1 to " + std::to_string(WEBP_MAX_DIMENSION) + " pixels a side";
        return false;
    }
    uint8_t* out = nullptr;
    const size_t size =
        WebPEncodeLosslessRGB(picture.rgb.data(), picture.width, picture.height, picture.width * 3, &out);
    if (size == 0) {
        WebPFree(out);
        error = "cannot encode the WebP";
        return false;
    }
    file.assign(out, out + size);
    WebPFree(out);
    return true;
}

}  // namespace host
