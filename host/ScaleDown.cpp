#include "ScaleDown.h"

#include <algorithm>
#include <vector>

namespace host {
namespace {

// How one source pixel of a line of `from` pixels falls on a line of `to` pixels (to <= from):
// in units of 1/from of an output pixel, source pixel i covers [i * to, (i + 1) * to), and
// output pixel o covers [o * from, (o + 1) * from). A source pixel meets at most two outputs.
struct Share {
    uint32_t first = 0;        // the output pixel where the source pixel begins
    uint64_t firstWeight = 0;  // how much of it lies in `first`; the rest in first + 1
};

std::vector<Share> Shares(uint32_t from, uint32_t to) {
    std::vector<Share> shares(from);
    for (uint32_t i = 0; i < from; ++i) {
        const uint64_t begin = uint64_t{i} * to;
        const uint64_t first = begin / from;
        const uint64_t boundary = (first + 1) * from;
        shares[i].first = static_cast<uint32_t>(first);
        shares[i].firstWeight = std::min<uint64_t>(to, boundary - begin);
    }
    return shares;
}

}  // namespace

void FitInBox(int32_t width, int32_t height, int32_t box, int32_t& fitWidth, int32_t& fitHeight) {
    const int64_t w = std::max(width, 1), h = std::max(height, 1), b = std::max(box, 1);
    const int64_t longer = std::max(w, h);
    if (longer <= b) {
        fitWidth = static_cast<int32_t>(w);
        fitHeight = static_cast<int32_t>(h);
        return;
    }
    // Rounded to the nearest pixel, so 3 x 2 in a box of 2 gives 2 x 1, not 2 x 2.
    fitWidth = static_cast<int32_t>(std::max<int64_t>(1, (w * b + longer / 2) / longer));
    fitHeight = static_cast<int32_t>(std::max<int64_t>(1, (h * b + longer / 2) / longer));
}

RgbPicture ScaleDown(const RgbPicture& picture, int32_t fitWidth, int32_t fitHeight) {
    const auto w = static_cast<uint32_t>(picture.width), h = static_cast<uint32_t>(picture.height);
    const auto tw = static_cast<uint32_t>(fitWidth), th = static_cast<uint32_t>(fitHeight);
    RgbPicture out;
    out.width = fitWidth;
    out.height = fitHeight;
    const std::vector<Share> across = Shares(w, tw), down = Shares(h, th);
    // Sums of weight x value: an output pixel's weights add up to w across and h down, so
    // every sum stays below w x h x 255, well inside 64 bits for any picture we decode.
    std::vector<uint64_t> line(size_t{tw} * 3 + 3), sums(size_t{tw} * (th + 1) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        std::fill(line.begin(), line.end(), 0);
        const uint8_t* src = &picture.rgb[size_t{y} * w * 3];
        for (uint32_t x = 0; x < w; ++x) {
            const Share s = across[x];
            const uint64_t rest = tw - s.firstWeight;
            for (size_t c = 0; c < 3; ++c) {
                const uint8_t value = src[size_t{x} * 3 + c];
                line[size_t{s.first} * 3 + c] += s.firstWeight * value;
                line[size_t{s.first} * 3 + 3 + c] += rest * value;
            }
        }
        const Share s = down[y];
        const uint64_t rest = th - s.firstWeight;
        uint64_t* top = &sums[size_t{s.first} * tw * 3];
        uint64_t* below = top + size_t{tw} * 3;
        for (size_t i = 0; i < size_t{tw} * 3; ++i) {
            top[i] += s.firstWeight * line[i];
            below[i] += rest * line[i];
        }
    }
    const uint64_t area = uint64_t{w} * h;
    out.rgb.resize(size_t{tw} * th * 3);
    for (size_t i = 0; i < out.rgb.size(); ++i) out.rgb[i] = static_cast<uint8_t>((sums[i] + area / 2) / area);
    return out;
}

}  // namespace host
