#include "PictureCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ExpandLzss.h"

namespace host {
namespace {

constexpr size_t kSzddHeader = 14;
constexpr size_t kSzddExpandedSize = 10;
constexpr size_t kPixelBlockHeader = 8;  // streamLength, reserved
// The most of an expanded picture the measure reads: an 8-bit CP2's header, colour table and
// the pixel block's header.
constexpr size_t kInnerHead = 1056 + kPixelBlockHeader;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }
int32_t S16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

int64_t RoundUp4(int64_t v) { return v >= 0 ? (v + 3) / 4 * 4 : -((-v) / 4 * 4); }

// Bytes a plain (not SZDD) picture needs: header, colour table and pixel block.
bool NeededBytes(const uint8_t* p, size_t n, uint64_t& needed) {
    int64_t pixelOffset = 0, rows = 0;
    bool compressed = false;
    if (n >= 24 && std::memcmp(p, "CP2", 4) == 0) {
        const int32_t height = S32(p + 8), depth = S32(p + 12), rowStep = S32(p + 16);
        pixelOffset = depth == 8 ? 1056 : 32;
        compressed = (Le32(p + 20) & 0x0F) == 1;
        rows = int64_t{-int64_t{rowStep}} * std::max(height, 0);
    } else if (n >= 18 && std::memcmp(p, "CMP", 4) == 0) {
        const int32_t width = S16(p + 12), height = S16(p + 14), rowBytes = S16(p + 16);
        const int32_t colours = S32(p + 8);
        const bool eightBit = RoundUp4(width) == rowBytes;
        pixelOffset = eightBit ? 32 + 4 * int64_t{colours} : 32;
        rows = int64_t{rowBytes} * std::max(height, 0);
    } else if (n >= 54 && p[0] == 'A' && p[1] == 'M') {
        const int32_t width = S32(p + 18), height = S32(p + 22);
        const int bitCount = p[28] | p[29] << 8;
        pixelOffset = bitCount == 8 ? int64_t{Le32(p + 10)} : 54;
        const int64_t bits = int64_t{width} * bitCount;
        rows = (bits >= 0 ? (bits + 31) / 32 * 4 : 0) * std::max(height, 0);
    } else {
        return false;
    }
    if (compressed) {
        // The stream's bytes, as its block's header counts them.
        const auto at = static_cast<uint64_t>(pixelOffset);
        int64_t stream = 0;
        if (at + kPixelBlockHeader <= n) stream = std::max(S32(p + at), 0);
        needed = at + kPixelBlockHeader + static_cast<uint64_t>(stream);
    } else {
        needed = static_cast<uint64_t>(std::max<int64_t>(pixelOffset, 0) + std::max<int64_t>(rows, 0));
    }
    return true;
}

}  // namespace

std::string PictureData::Shortfall() const {
    if (Whole()) return "";
    // pictplug sizes blocks in signed 32 bits: no 32-bit process is given more, so the decode
    // answers no memory without trying.
    if (container && needed > 0x7FFFFFFF)
        return "its SZDD header claims " + std::to_string(needed) +
               " expanded bytes, more than a 32-bit plug-in can be given";
    const std::string counts = std::to_string(present) + " of " + std::to_string(needed) + " bytes";
    return container ? "its SZDD stream ends early (it expands to " + counts + ")"
                     : "its data ends early (" + counts + " present)";
}

PictureData MeasurePicture(const uint8_t* head, size_t headLength, uint64_t fileLength) {
    PictureData d;
    uint64_t needed = 0;
    if (!NeededBytes(head, headLength, needed)) return d;
    d.measured = true;
    d.needed = needed;
    d.present = fileLength;
    return d;
}

PictureData MeasurePicture(const uint8_t* image, size_t length) {
    PictureData d;
    if (length >= kSzddHeader && std::memcmp(image, "SZDD\x88\xF0\x27\x33", 8) == 0) {
        const uint64_t expandedSize = Le32(image + kSzddExpandedSize);
        const uint8_t* stream = image + kSzddHeader;
        const size_t streamLength = length - kSzddHeader;
        const uint64_t produced = LzssOutputLength(
            stream, static_cast<uint32_t>(std::min<size_t>(streamLength, UINT32_MAX)), static_cast<uint32_t>(expandedSize));
        std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(produced, kInnerHead)), 0);
        ExpandLzss(stream, static_cast<uint32_t>(std::min<size_t>(streamLength, UINT32_MAX)), head.data(),
                   static_cast<uint32_t>(head.size()));
        uint64_t needed = 0;
        if (!NeededBytes(head.data(), head.size(), needed)) return d;
        d.measured = true;
        if (produced < expandedSize) {
            d.container = true;
            d.needed = expandedSize;
            d.present = produced;
        } else {
            d.needed = needed;
            d.present = produced;
        }
        return d;
    }
    return MeasurePicture(image, length, length);
}

}  // namespace host
