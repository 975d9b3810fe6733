/*
 * Turns top-down RGB rows into bottom-up stored rows of 8, 16 or 24 bits a pixel. At 8 bits the
 * palette is settled before a row is written: ToStoredPicture collects the distinct colours and
 * numbers them, or, past 256, hands the pixels to MedianCut, which returns a palette and a table
 * from 5-5-5 cell to entry. The pixel loop then looks each pixel up in whichever of the two was
 * filled, and an empty colour map is what tells it to use the table.
 */
#include "StoredPictures.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <map>

namespace host {

namespace {

// A palette of at most 256 colours for a picture of more: median cut over a 5-5-5 histogram
// (each box split at the pixel-weighted median of its longest side), each entry the mean of
// its pixels, and every 5-5-5 cell mapped to the nearest entry.
struct Quantized {
    std::vector<uint8_t> palette;        // blue, green, red, 0
    // Cells that no pixel fell in hold 0, so the table is only meaningful for pixels of the
    // picture it was built from.
    std::vector<uint8_t> indexOfCell;    // by (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
};

Quantized MedianCut(const std::vector<uint8_t>& rgb) {
    constexpr size_t kCells = 1 << 15;
    std::vector<uint32_t> count(kCells, 0);
    std::vector<uint64_t> sum(kCells * 3, 0);
    auto cellOf = [](const uint8_t* p) { return static_cast<size_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3); };
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const size_t c = cellOf(&rgb[i]);
        ++count[c];
        // The sums take the full 8-bit values, so the means below are not limited to the 32 steps
        // of a cell's coordinates.
        for (size_t k = 0; k < 3; ++k) sum[c * 3 + k] += rgb[i + k];
    }
    std::vector<std::vector<uint16_t>> boxes(1);
    // Only occupied cells enter a box, so each box that can be split has a pixel count above 0 and
    // is found by the search below.
    for (size_t c = 0; c < kCells; ++c)
        if (count[c] != 0) boxes[0].push_back(static_cast<uint16_t>(c));
    // k is 0 for red, 1 for green and 2 for blue, matching the bit order of cellOf.
    auto channel = [](uint16_t cell, int k) { return (cell >> (10 - 5 * k)) & 31; };
    while (boxes.size() < 256) {
        // Split the box holding the most pixels among those of more than one cell.
        size_t best = boxes.size();
        uint64_t bestPixels = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].size() < 2) continue;
            uint64_t pixels = 0;
            for (uint16_t c : boxes[b]) pixels += count[c];
            if (pixels > bestPixels) bestPixels = pixels, best = b;
        }
        // No box has two cells left to part: 300 colours that fall in 40 cells end with 40 palette
        // entries, not 256.
        if (best == boxes.size()) break;
        std::vector<uint16_t>& box = boxes[best];
        int axis = 0, widest = -1;
        for (int k = 0; k < 3; ++k) {
            int lo = 31, hi = 0;
            for (uint16_t c : box) lo = std::min(lo, channel(c, k)), hi = std::max(hi, channel(c, k));
            if (hi - lo > widest) widest = hi - lo, axis = k;
        }
        std::sort(box.begin(), box.end(), [&](uint16_t a, uint16_t b) { return channel(a, axis) < channel(b, axis); });
        uint64_t seen = 0;
        // `cut` is the number of cells that stay in the lower part. It grows until those cells
        // hold at least half of the box's pixels.
        size_t cut = 1;
        for (; cut < box.size(); ++cut) {
            seen += count[box[cut - 1]];
            if (2 * seen >= bestPixels) break;
        }
        // Keeps a cell for the upper part. With counts 1, 1, 1, 5 the half of 8 is not reached
        // before the loop ends at cut 4, so cut becomes 3 and the heavy cell gets a box of its
        // own.
        cut = std::min(cut, box.size() - 1);
        std::vector<uint16_t> upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
        box.resize(cut);
        // push_back may move the boxes, so the reference `box` must not be used after it.
        boxes.push_back(std::move(upper));
    }
    Quantized q;
    std::vector<std::array<int, 3>> colours;
    for (const auto& box : boxes) {
        uint64_t n = 0, t[3] = {0, 0, 0};
        for (uint16_t c : box) {
            n += count[c];
            for (size_t k = 0; k < 3; ++k) t[k] += sum[c * 3 + k];
        }
        if (n == 0) continue;
        const std::array<int, 3> mean = {static_cast<int>(t[0] / n), static_cast<int>(t[1] / n), static_cast<int>(t[2] / n)};
        colours.push_back(mean);
        q.palette.insert(q.palette.end(), {static_cast<uint8_t>(mean[2]), static_cast<uint8_t>(mean[1]),
                                           static_cast<uint8_t>(mean[0]), 0});
    }
    q.indexOfCell.assign(kCells, 0);
    for (size_t c = 0; c < kCells; ++c) {
        if (count[c] == 0) continue;
        // The cell's own mean is matched against all entries, so a cell may go to an entry of
        // another box than its own when that one is nearer.
        const int r = static_cast<int>(sum[c * 3] / count[c]), g = static_cast<int>(sum[c * 3 + 1] / count[c]),
                  b = static_cast<int>(sum[c * 3 + 2] / count[c]);
        int bestDistance = INT32_MAX;
        for (size_t e = 0; e < colours.size(); ++e) {
            const int dr = r - colours[e][0], dg = g - colours[e][1], db = b - colours[e][2];
            const int d = dr * dr + dg * dg + db * db;
            // On a tie the earlier entry stays. The index fits a byte because there are at most
            // 256 boxes.
            if (d < bestDistance) bestDistance = d, q.indexOfCell[c] = static_cast<uint8_t>(e);
        }
    }
    return q;
}

}  // namespace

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

    // From 0xRRGGBB to palette index; used only when the picture has at most 256 colours.
    std::map<uint32_t, uint8_t> colours;
    Quantized quantized;
    if (bitDepth == 8) {
        // Stops as soon as a 257th colour is in the map, so a photograph is not scanned to its end
        // just to learn that it has too many.
        for (size_t i = 0; i + 2 < picture.rgb.size() && colours.size() <= 256; i += 3)
            colours.emplace(static_cast<uint32_t>(picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]), 0);
        if (colours.size() <= 256) {
            // The map is walked in ascending order of 0xRRGGBB, so the palette's order does not
            // depend on where colours appear. With 256 colours the last gets 255, and the wrap to
            // 0 after it is not used.
            uint8_t index = 0;
            for (auto& [rgb, idx] : colours) {
                idx = index++;
                s.palette.insert(s.palette.end(), {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                                   static_cast<uint8_t>(rgb >> 16), 0});
            }
        } else {
            colours.clear();
            quantized = MedianCut(picture.rgb);
            s.palette = quantized.palette;
        }
    }

    for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
        // Bytes past the last pixel, up to rowLength, keep the 0 they were assigned above.
        uint8_t* row = &s.rows[y * static_cast<size_t>(s.rowLength)];
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = pixel(x, y);
            if (bitDepth == 24) {
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            } else if (bitDepth == 16) {
                // Blue takes bits 11 to 15, green 6 to 10, red 1 to 5, and bit 0 stays 0. Pure red
                // (255, 0, 0) gives 31 << 1 = 0x003E, stored low byte first as 3E 00.
                const auto word = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 3) << 6 | (p[0] >> 3) << 1);
                row[2 * x] = static_cast<uint8_t>(word);
                row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
            } else if (!colours.empty()) {
                row[x] = colours.at(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            } else {
                row[x] = quantized.indexOfCell[static_cast<size_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3)];
            }
        }
    }
    return s;
}

}  // namespace host
