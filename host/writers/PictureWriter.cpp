/*
 * Serialises a StoredPicture as AMP, CMP or CP2 bytes and generates repeatable pictures to feed
 * the writers. Each writer runs CheckRows before building anything, fills a zeroed header by
 * offset, then appends palette and pixels in file order, so header fields it does not set stay
 * zero. Only CP2 can send its rows through EncodePixelStream, which keeps no state between calls.
 */
#include "PictureWriter.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "PictureLayout.h"

namespace writers {
namespace {

int32_t BytesPerPixel(int32_t bitDepth) { return bitDepth / 8; }

void CheckRows(const StoredPicture& p) {
    if (p.bitDepth != 8 && p.bitDepth != 16 && p.bitDepth != 24) throw std::invalid_argument("bit depth 8, 16 or 24");
    // The 64-bit product cannot overflow. A negative height counts as no rows.
    const int64_t want = int64_t{p.rowLength} * std::max(p.height, 0);
    if (want < 0 || static_cast<int64_t>(p.rows.size()) != want)
        throw std::invalid_argument("rows must hold rowLength x height bytes");
}

// Grows `out` by `more` (sized first: GCC 12 at -O3 misreads an insert at the end of a
// freshly sized vector as out of bounds).
void Append(Bytes& out, const Bytes& more) {
    const size_t at = out.size();
    out.resize(at + more.size());
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!more.empty()) std::memcpy(out.data() + at, more.data(), more.size());
}

}  // namespace

// Adding 3 and clearing the two low bits rounds up: 5 pixels at 24 bits need 15 bytes, and 18 & ~3
// gives 16.
int32_t PaddedRowLength(int32_t width, int32_t bitDepth) { return (width * BytesPerPixel(bitDepth) + 3) & ~3; }

StoredPicture PatternPicture(int32_t width, int32_t height, int32_t bitDepth, uint32_t seed, int32_t paletteEntries) {
    StoredPicture p;
    p.width = width;
    p.height = height;
    p.bitDepth = bitDepth;
    p.rowLength = PaddedRowLength(width, bitDepth);
    std::mt19937 random(seed);
    auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    if (bitDepth == 8) {
        // The palette draws from the same generator before the rows do, so changing paletteEntries
        // also changes the pixels. A braced list is evaluated left to right, which fixes the order
        // of the three draws.
        for (int32_t e = 0; e < paletteEntries; ++e) p.palette.insert(p.palette.end(), {byte(), byte(), byte(), 0});
    }
    p.rows.assign(static_cast<size_t>(p.rowLength) * static_cast<size_t>(std::max(height, 0)), 0);
    // Only these bytes are drawn: 3 pixels at 24 bits fill 9 of a 12-byte row, and the last 3 keep
    // their zeros.
    const auto pixelBytes = static_cast<size_t>(width * BytesPerPixel(bitDepth));
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = p.rows.data() + static_cast<size_t>(r) * static_cast<size_t>(p.rowLength);
        for (size_t i = 0; i < pixelBytes; ++i) {
            row[i] = bitDepth == 8 ? static_cast<uint8_t>(paletteEntries > 0 ? random() % static_cast<uint32_t>(paletteEntries) : 0)
                                   : byte();
        }
    }
    return p;
}

Bytes WriteAmp(const StoredPicture& p) {
    CheckRows(p);
    if (p.bitDepth == 16) throw std::invalid_argument("AMP holds 8 or 24 bits");
    // At 24 bits the table is empty, so a palette left in the picture is not written.
    const Bytes& table = p.bitDepth == 8 ? p.palette : Bytes{};
    Bytes out(kAmpHeaderSize, 0);
    PutLe16(out, 0, kAmpMagic);
    // This offset matches where Append puts the rows only while kAmpPaletteOffset equals
    // kAmpHeaderSize.
    const auto dataOffset = static_cast<uint32_t>(kAmpPaletteOffset + table.size());
    PutLe32(out, kAmpFileSizeOffset, static_cast<uint32_t>(dataOffset + p.rows.size()));
    PutLe32(out, kAmpDataOffsetOffset, dataOffset);
    PutLe32(out, kAmpInfoSizeOffset, kAmpInfoSize);
    PutLe32(out, kAmpWidthOffset, static_cast<uint32_t>(p.width));
    PutLe32(out, kAmpHeightOffset, static_cast<uint32_t>(p.height));
    PutLe16(out, kAmpPlanesOffset, 1);
    PutLe16(out, kAmpBitCountOffset, static_cast<uint16_t>(p.bitDepth));
    PutLe32(out, kAmpImageSizeOffset, static_cast<uint32_t>(p.rows.size()));
    PutLe32(out, kAmpColorsUsedOffset, static_cast<uint32_t>(table.size() / kPaletteEntrySize));
    Append(out, table);
    Append(out, p.rows);
    return out;
}

Bytes WriteCmp(const StoredPicture& p, int32_t colorCount) {
    CheckRows(p);
    const Bytes& table = p.bitDepth == 8 ? p.palette : Bytes{};
    Bytes out(kCmpHeaderSize, 0);
    PutLe32(out, 0, kCmpMagic);
    PutLe32(out, kCmpFileSizeOffset, static_cast<uint32_t>(kCmpHeaderSize + table.size() + p.rows.size()));
    // A count of 0 or more is written as given and does not change the palette bytes that follow.
    PutLe32(out, kCmpColorCountOffset,
            static_cast<uint32_t>(colorCount >= 0 ? colorCount : static_cast<int32_t>(p.palette.size() / kPaletteEntrySize)));
    PutLe16(out, kCmpWidthOffset, static_cast<uint16_t>(p.width));
    PutLe16(out, kCmpHeightOffset, static_cast<uint16_t>(p.height));
    PutLe16(out, kCmpRowBytesOffset, static_cast<uint16_t>(p.rowLength));
    Append(out, table);
    Append(out, p.rows);
    return out;
}

Bytes WriteCp2(const StoredPicture& p, PixelBlock block, uint32_t extraFlags) {
    CheckRows(p);
    Bytes out(kCp2HeaderSize, 0);
    PutLe32(out, 0, kCp2Magic);
    PutLe32(out, kCp2WidthOffset, static_cast<uint32_t>(p.width));
    PutLe32(out, kCp2HeightOffset, static_cast<uint32_t>(p.height));
    PutLe32(out, kCp2BitDepthOffset, static_cast<uint32_t>(p.bitDepth));
    // The negative step is stored in two's complement: a rowLength of 16 becomes 0xFFFFFFF0.
    PutLe32(out, kCp2RowStepOffset, static_cast<uint32_t>(-p.rowLength));
    // The compression bits of extraFlags are cleared first, so block alone decides them.
    PutLe32(out, kCp2FlagsOffset,
            (extraFlags & ~kCp2CompressionMask) | (block == PixelBlock::Compressed ? kCp2Compressed : kCp2Stored));
    if (p.bitDepth == 8) {
        Bytes table = p.palette;
        table.resize(kPaletteEntrySize * kCp2PaletteEntries, 0);  // always 256 entries
        Append(out, table);
    }
    if (block == PixelBlock::Stored) {
        Append(out, p.rows);
    } else {
        // The block header precedes the stream but holds its length, so the stream must be encoded
        // first.
        const Bytes stream = EncodePixelStream(p.rows);
        const size_t at = out.size();
        out.resize(at + kPixelBlockHeaderSize, 0);
        PutLe32(out, at + kPixelBlockStreamLengthOffset, static_cast<uint32_t>(stream.size()));
        Append(out, stream);
    }
    return out;
}

// A nonzero byte stands for itself, 0 0 is a zero byte, and 0, length, distance low, distance high
// is a back-copy. A copy is at least 4 long, so its second byte cannot be mistaken for a zero
// literal. For 1 2 3 4 1 2 3 4 the output is 1 2 3 4, then 0 4 4 0.
Bytes EncodePixelStream(const uint8_t* data, size_t size) {
    // Greedy back-copies over hash chains of 4-byte sequences. Distances below 4 are never
    // used: the copy rule would read unstored bytes there.
    constexpr size_t kMinDistance = 4, kMaxDistance = 65535, kMaxLength = 255, kMinMatch = 4;
    constexpr size_t kHashSize = 1 << 15, kChain = 48;
    Bytes out;
    out.reserve(size + size / 4 + 8);
    std::vector<int64_t> head(kHashSize, -1), prev(size, -1);
    // Reads 4 bytes at i, so callers must check that they exist. The shift keeps 15 bits and must
    // change together with kHashSize.
    auto hash = [&](size_t i) {
        uint32_t v;
        std::memcpy(&v, data + i, 4);
        return (v * 2654435761u) >> (32 - 15);
    };
    auto insert = [&](size_t i) {
        if (i + 4 > size) return;
        const uint32_t h = hash(i);
        // Each link leads to an older position with the same hash, so a chain runs from nearest to
        // farthest.
        prev[i] = head[h];
        head[h] = static_cast<int64_t>(i);
    };
    size_t j = 0;
    while (j < size) {
        size_t bestLength = 0, bestDistance = 0;
        if (j + kMinMatch <= size) {
            int64_t candidate = head[hash(j)];
            for (size_t tries = 0; candidate >= 0 && tries < kChain; ++tries, candidate = prev[static_cast<size_t>(candidate)]) {
                const size_t c = static_cast<size_t>(candidate);
                const size_t distance = j - c;
                // Later candidates are farther still, so the search can stop here.
                if (distance > kMaxDistance) break;
                // Older candidates may still qualify, so this one is only skipped. In a run of ten
                // equal bytes, position 4 passes over distances 1 to 3 and copies the remaining 6
                // bytes from distance 4.
                if (distance < kMinDistance) continue;
                // A forward byte copy: the source may run into the bytes being written.
                const size_t limit = std::min(kMaxLength, size - j);
                size_t length = 0;
                while (length < limit && data[c + length] == data[j + length]) ++length;
                // The strict comparison keeps the nearest of equally long matches.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                    if (length == limit) break;
                }
            }
        }
        if (bestLength >= kMinMatch) {
            out.insert(out.end(), {0, static_cast<uint8_t>(bestLength), static_cast<uint8_t>(bestDistance & 0xFF),
                                   static_cast<uint8_t>(bestDistance >> 8)});
            // Positions inside the copy are indexed too, so later matches can start there.
            for (size_t k = 0; k < bestLength; ++k) insert(j + k);
            j += bestLength;
        } else {
            if (data[j] != 0) {
                out.push_back(data[j]);
            } else {
                out.insert(out.end(), {0, 0});
            }
            // Indexing after the search keeps a position from finding itself at distance 0.
            insert(j);
            ++j;
        }
    }
    return out;
}

}  // namespace writers
