// What a decoded picture must look like, worked out from the stored picture the test wrote,
// independently of the decoder: the info block (header and a 256-entry table at 8 bits) and
// the bits block (bottom-up rows padded to 4 bytes).
#pragma once

#include <algorithm>

#include "CodecReferences.h"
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

// Converted row by row by the plain reference (reference/CodecReferences.h).
inline Bytes BitsBlock(const writers::StoredPicture& p) {
    Bytes bits(Stride(p) * static_cast<size_t>(p.height), 0);
    reference::ReferenceConvertRows(p.rows.data(), p.width, p.height, p.rowLength, p.bitDepth / 8, bits.data());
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
