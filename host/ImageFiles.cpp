#include "ImageFiles.h"

#include <png.h>

#include <cstring>
#include <map>

namespace host {

bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    if (image.width > 32767 || image.height > 32767) {
        png_image_free(&image);
        error = "picture too large (" + std::to_string(image.width) + " x " + std::to_string(image.height) + ")";
        return false;
    }
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        return false;
    }
    return true;
}

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_stdio(&image, out, 0, picture.rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        return false;
    }
    return true;
}

bool WriteBmp(std::FILE* out, const Dib& dib, std::string& error) {
    // BITMAPFILEHEADER (14 bytes), then the info block and the bits block as delivered.
    const size_t total = 14 + dib.info.size() + dib.bits.size();
    if (total > 0xFFFFFFFFu) {
        error = "bitmap too large";
        return false;
    }
    uint8_t header[14] = {'B', 'M'};
    auto put32 = [&](size_t at, size_t v) {
        for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, total);
    put32(10, 14 + dib.info.size());
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header ||
        std::fwrite(dib.info.data(), 1, dib.info.size(), out) != dib.info.size() ||
        std::fwrite(dib.bits.data(), 1, dib.bits.size(), out) != dib.bits.size()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

writers::StoredPicture ToStoredPicture(const RgbPicture& picture, int bitDepth) {
    writers::StoredPicture s;
    s.width = picture.width;
    s.height = picture.height;
    s.bitDepth = bitDepth;
    s.rowLength = writers::PaddedRowLength(picture.width, bitDepth);
    s.rows.assign(static_cast<size_t>(s.rowLength) * static_cast<size_t>(picture.height), 0);
    const auto w = static_cast<size_t>(picture.width);
    auto pixel = [&](size_t x, size_t y) {
        // Stored row 0 is the bottom row.
        return &picture.rgb[((static_cast<size_t>(picture.height) - 1 - y) * w + x) * 3];
    };

    std::map<uint32_t, uint8_t> colours;
    if (bitDepth == 8) {
        for (size_t i = 0; i + 2 < picture.rgb.size() && colours.size() <= 256; i += 3)
            colours.emplace(static_cast<uint32_t>(picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]), 0);
        if (colours.size() <= 256) {
            uint8_t index = 0;
            for (auto& [rgb, idx] : colours) {
                idx = index++;
                s.palette.insert(s.palette.end(), {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                                   static_cast<uint8_t>(rgb >> 16), 0});
            }
        } else {
            colours.clear();
            for (uint32_t i = 0; i < 256; ++i) {
                const auto r = static_cast<uint8_t>((i >> 5) * 255 / 7), g = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                           b = static_cast<uint8_t>((i & 3) * 255 / 3);
                s.palette.insert(s.palette.end(), {b, g, r, 0});
            }
        }
    }

    for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
        uint8_t* row = &s.rows[y * static_cast<size_t>(s.rowLength)];
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = pixel(x, y);
            if (bitDepth == 24) {
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            } else if (bitDepth == 16) {
                const auto word = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 3) << 6 | (p[0] >> 3) << 1);
                row[2 * x] = static_cast<uint8_t>(word);
                row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
            } else if (!colours.empty()) {
                row[x] = colours.at(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            } else {
                row[x] = static_cast<uint8_t>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
            }
        }
    }
    return s;
}

}  // namespace host
