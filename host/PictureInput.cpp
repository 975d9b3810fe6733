#include "PictureInput.h"

#include <stb_image.h>

#include <cctype>
#include <memory>

namespace host {

bool ParseColour(const std::string& text, Rgb& colour) {
    if (text == "black") return colour = Rgb{0, 0, 0}, true;
    if (text == "white") return colour = Rgb{255, 255, 255}, true;
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const unsigned long v = std::stoul(hex, nullptr, 16);
    colour = Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

bool ReadPicture(std::FILE* in, const Rgb& background, int32_t maxSide, uint64_t maxPixels, RgbPicture& picture,
                 std::string& error) {
    int w = 0, h = 0, channels = 0;
    // The size first: a small file must not make the decoder allocate gigabytes.
    if (stbi_info_from_file(in, &w, &h, &channels) == 0) {
        error = std::string("cannot read as a picture (PNG, JPEG, BMP, GIF, TGA, PSD, PNM): ") + stbi_failure_reason();
        return false;
    }
    if (w > maxSide || h > maxSide) {
        error = "picture too large (" + std::to_string(w) + " x " + std::to_string(h) + "; our formats hold at most " +
                std::to_string(maxSide) + " a side)";
        return false;
    }
    if (uint64_t(w) * uint64_t(h) > maxPixels) {
        error = std::to_string(w) + " x " + std::to_string(h) + " is above the limit of " +
                std::to_string(maxPixels >> 20) + " Mpixel; not decoded (--max-pixels N raises the limit)";
        return false;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_file(in, &w, &h, &channels, 4), stbi_image_free);
    if (pixels == nullptr) {
        error = std::string("cannot decode the picture: ") + stbi_failure_reason();
        return false;
    }
    picture.width = w;
    picture.height = h;
    const size_t count = size_t(w) * size_t(h);
    picture.rgb.resize(count * 3);
    const stbi_uc* p = pixels.get();
    const uint8_t bg[3] = {background.r, background.g, background.b};
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        for (size_t k = 0; k < 3; ++k)
            picture.rgb[i * 3 + k] = static_cast<uint8_t>((p[k] * a + bg[k] * (255 - a) + 127) / 255);
    }
    return true;
}

}  // namespace host
