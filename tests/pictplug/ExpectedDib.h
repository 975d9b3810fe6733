// What a decoded picture must look like, worked out from the stored picture the test wrote,
// independently of the decoder: the info block (header and a 256-entry table at 8 bits) and
// the bits block (bottom-up rows padded to 4 bytes).
#pragma once

#include <cstring>

#include "PictureWriter.h"
#include "TestSupport.h"

namespace expected {

using testsupport::Bytes;

inline Bytes InfoBlock(const writers::StoredPicture& p) {
    const size_t entries = p.bitDepth == 8 ? std::max<size_t>(256, p.palette.size() / 4) : 0;
    Bytes info(40 + 4 * entries, 0);
    writers::PutLe32(info, 0, 40);
    writers::PutLe32(info, 4, static_cast<uint32_t>(p.width));
    writers::PutLe32(info, 8, static_cast<uint32_t>(p.height));
    writers::PutLe16(info, 12, 1);
    writers::PutLe16(info, 14, p.bitDepth == 8 ? 8 : 24);
    if (p.bitDepth == 8) std::copy(p.palette.begin(), p.palette.end(), info.begin() + 40);
    return info;
}

inline size_t Stride(const writers::StoredPicture& p) {
    return (static_cast<size_t>(p.width) * (p.bitDepth == 8 ? 1 : 3) + 3) & ~size_t{3};
}

inline Bytes BitsBlock(const writers::StoredPicture& p) {
    const size_t stride = Stride(p);
    Bytes bits(stride * static_cast<size_t>(p.height), 0);
    for (int32_t r = 0; r < p.height; ++r) {
        const uint8_t* row = p.rows.data() + static_cast<size_t>(r) * static_cast<size_t>(p.rowLength);
        uint8_t* out = bits.data() + static_cast<size_t>(r) * stride;
        for (int32_t x = 0; x < p.width; ++x) {
            const auto ux = static_cast<size_t>(x);
            if (p.bitDepth == 8) {
                out[ux] = row[ux];
            } else if (p.bitDepth == 24) {
                std::memcpy(out + 3 * ux, row + 3 * ux, 3);
            } else {
                const unsigned w = row[2 * ux] | (row[2 * ux + 1] << 8);
                out[3 * ux] = static_cast<uint8_t>(((w >> 11) & 31) * 8);
                out[3 * ux + 1] = static_cast<uint8_t>(((w >> 6) & 31) * 8);
                out[3 * ux + 2] = static_cast<uint8_t>(((w >> 1) & 31) * 8);
            }
        }
    }
    return bits;
}

// The picture as red, green, blue triples, top row first (row 0 of the stored picture is the
// bottom one), the way an independent BMP decoder lists it.
inline Bytes TopDownRgb(const writers::StoredPicture& p) {
    const Bytes bits = BitsBlock(p);
    const Bytes table = InfoBlock(p);  // at 8 bits: 256 entries or more from offset 40
    const size_t stride = Stride(p);
    Bytes rgb;
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = bits.data() + static_cast<size_t>(p.height - 1 - y) * stride;
        for (int32_t x = 0; x < p.width; ++x) {
            const auto ux = static_cast<size_t>(x);
            const uint8_t* bgr = p.bitDepth == 8 ? table.data() + 40 + 4 * row[ux] : row + 3 * ux;
            rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
        }
    }
    return rgb;
}

}  // namespace expected
