// Recognition and geometry of the picture formats.
//
// AMP: a DIB file with the magic "AM" (54-byte header, colour table, pixels).
//   0 magic "AM"   2 fileSize u32   6 reserved   10 dataOffset u32   14 infoSize i32 (40)
//   18 width i32   22 height i32    26 planes u16 (1)   28 bitCount u16 (8, 24)
//   30 compression u32 (0)   34..53 rest of the information header, not read
//   8-bit: colour table at 54, (dataOffset - 54) / 4 entries; pixels at dataOffset.
// CMP: 32-byte header; colour table (8-bit) or pixels at 32.
//   0 "CMP\0"   4 i32 >= 0, not interpreted   8 colorCount i32 (0..256 or 0x1000000)
//   12 width i16   14 height i16   16 rowBytes i16 (gives the depth)   18..31 not read
// CP2: 32-byte header; 8-bit pictures always carry 256 entries (32..1055), pixels at 1056.
//   0 "CP2\0"   4 width i32   8 height i32   12 bitDepth i32 (8, 16, 24)
//   16 rowStep i32 (-row length)   20 flags u32 (bits 0-3: 0 stored, 1 compressed)   24..31
// GMP / CP2 in SZDD: an SZDD container whose expanded content is a CMP or a CP2.
#include "PictureFormats.h"

#include <cstring>

#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "Rounding.h"
#include "SzddFormat.h"

namespace {

constexpr uint32_t kAmpHeaderSize = 54;
constexpr uint32_t kAmpFileSizeOffset = 2;
constexpr uint32_t kAmpDataOffsetOffset = 10;
constexpr uint32_t kAmpInfoSizeOffset = 14;
constexpr uint32_t kAmpWidthOffset = 18;
constexpr uint32_t kAmpHeightOffset = 22;
constexpr uint32_t kAmpPlanesOffset = 26;
constexpr uint32_t kAmpBitCountOffset = 28;
constexpr uint32_t kAmpCompressionOffset = 30;

constexpr uint32_t kCmpTestLength = 18;
constexpr uint32_t kCmpNonNegativeOffset = 4;
constexpr uint32_t kCmpColorCountOffset = 8;
constexpr uint32_t kCmpWidthOffset = 12;
constexpr uint32_t kCmpHeightOffset = 14;
constexpr uint32_t kCmpRowBytesOffset = 16;
constexpr uint32_t kCmpHeaderSize = 32;
constexpr int32_t kCmpTrueColorCount = 0x1000000;

constexpr uint32_t kCp2TestLength = 24;
constexpr uint32_t kCp2WidthOffset = 4;
constexpr uint32_t kCp2HeightOffset = 8;
constexpr uint32_t kCp2BitDepthOffset = 12;
constexpr uint32_t kCp2RowStepOffset = 16;
constexpr uint32_t kCp2FlagsOffset = 20;
constexpr uint32_t kCp2HeaderSize = 32;
constexpr int32_t kCp2PaletteEntries = 256;

constexpr uint32_t kSzddTestLength = 8;

// A row length of v bytes padded to 4, for negative v too (-5 -> -4), as the writers wrapped it.
int32_t PaddedRow(int32_t v) { return static_cast<int32_t>(RoundUp4(static_cast<uint32_t>(v))); }

// The CMP depth: the first m of 1, 2, 3 whose row length m x width (rounded up to 4) equals
// rowBytes gives 8 x m bits; 0 when none does.
int32_t CmpDepth(const uint8_t* head) {
    const int32_t width = ReadLeS16(head + kCmpWidthOffset);
    const int32_t rowBytes = ReadLeS16(head + kCmpRowBytesOffset);
    for (int32_t m = 1; m <= 3; ++m) {
        if (PaddedRow(m * width) == rowBytes) return 8 * m;
    }
    return 0;
}

bool IsCmp(const uint8_t* head, uint32_t length) {
    if (length < kCmpTestLength) return false;
    // Compared as zero-terminated text: a fourth byte other than zero fails.
    if (std::memcmp(head, "CMP", 4) != 0) return false;
    if (ReadLeS32(head + kCmpNonNegativeOffset) < 0) return false;
    const int32_t colorCount = ReadLeS32(head + kCmpColorCountOffset);
    if (!((colorCount >= 0 && colorCount <= 256) || colorCount == kCmpTrueColorCount)) return false;
    return CmpDepth(head) != 0;
}

bool IsCp2(const uint8_t* head, uint32_t length) {
    if (length < kCp2TestLength) return false;
    if (std::memcmp(head, "CP2", 4) != 0) return false;
    if (ReadLeS32(head + kCp2WidthOffset) < 0 || ReadLeS32(head + kCp2HeightOffset) < 0) return false;
    const int32_t depth = ReadLeS32(head + kCp2BitDepthOffset);
    if (depth != 8 && depth != 16 && depth != 24) return false;
    const uint32_t compression = ReadLe32(head + kCp2FlagsOffset) & 0xFu;  // bits 4-31 ignored
    return compression <= 1;
}

bool IsAmp(const uint8_t* head, uint32_t length) {
    // The whole 54-byte header must be there, although only bytes 0 to 33 are read.
    if (length < kAmpHeaderSize) return false;
    if (head[0] != 'A' || head[1] != 'M') return false;
    if (ReadLeS32(head + kAmpInfoSizeOffset) != 40 || ReadLe16(head + kAmpPlanesOffset) != 1 ||
        ReadLe32(head + kAmpCompressionOffset) != 0)
        return false;
    const uint16_t bitCount = ReadLe16(head + kAmpBitCountOffset);
    if (bitCount != 8 && bitCount != 24) return false;
    // Size bound in wrapping 32-bit arithmetic, as the format's writers computed it.
    const uint32_t bits = static_cast<uint32_t>(ReadLeS32(head + kAmpWidthOffset)) * bitCount;
    const auto rounded = static_cast<int32_t>((bits + 31u) & ~31u);
    const auto rowLength = static_cast<uint32_t>(rounded / 8);
    const uint32_t bound = kAmpHeaderSize + rowLength * ReadLe32(head + kAmpHeightOffset);
    if (ReadLe32(head + kAmpFileSizeOffset) < bound) return false;
    const uint32_t dataOffset = ReadLe32(head + kAmpDataOffsetOffset);
    if (bitCount == 24) return dataOffset == kAmpHeaderSize;
    const auto tableBytes = static_cast<int32_t>(dataOffset - kAmpHeaderSize);
    return tableBytes >= 0 && tableBytes % 4 == 0;
}

}  // namespace

int32_t RecognizePicture(const uint8_t* head, uint32_t length, PictureKind* kind) {
    *kind = PICTURE_NONE;
    if (IsCmp(head, length)) {
        *kind = PICTURE_CMP;
        return 1;
    }
    if (IsCp2(head, length)) {
        *kind = PICTURE_CP2;
        return 1;
    }
    if (IsAmp(head, length)) {
        *kind = PICTURE_AMP;
        return 1;
    }
    if (length < kSzddTestLength || !IsSzddMagic(head)) return 0;
    uint8_t expanded[kExpandedHeadSize] = {};
    const uint32_t streamBytes = length > kSzddStreamOffset ? length - kSzddStreamOffset : 0;
    ExpandLzss(head + kSzddStreamOffset, streamBytes < kExpandedHeadSize ? streamBytes : kExpandedHeadSize,
               expanded, kExpandedHeadSize);
    if (IsCmp(expanded, kExpandedHeadSize)) {
        *kind = PICTURE_GMP;
        return 1;
    }
    if (IsCp2(expanded, kExpandedHeadSize)) {
        *kind = PICTURE_CP2_SZDD;
        return 1;
    }
    return 0;
}

uint32_t HeaderSizeOf(PictureKind kind) {
    switch (kind) {
    case PICTURE_AMP:
        return kAmpHeaderSize;
    case PICTURE_CMP:
    case PICTURE_GMP:
        return kCmpHeaderSize;
    case PICTURE_CP2:
    case PICTURE_CP2_SZDD:
        return kCp2HeaderSize;
    case PICTURE_NONE:
        break;
    }
    return 0;
}

PictureGeometry ReadPictureGeometry(PictureKind kind, const uint8_t* image) {
    PictureGeometry g = {};
    g.headerSize = static_cast<int32_t>(HeaderSizeOf(kind));
    g.tableUsable = true;
    switch (kind) {
    case PICTURE_AMP: {
        g.width = ReadLeS32(image + kAmpWidthOffset);
        g.height = ReadLeS32(image + kAmpHeightOffset);
        g.bitDepth = ReadLe16(image + kAmpBitCountOffset);
        g.compression = 0;
        g.paletteEntries = static_cast<int32_t>((ReadLe32(image + kAmpDataOffsetOffset) - kAmpHeaderSize) >> 2);
        g.paletteOffset = static_cast<int32_t>(kAmpHeaderSize);
        // 54 + 4 x entries is dataOffset itself; in 32 bits, as a dataOffset past 2^31 - 1 wraps.
        g.pixelOffset = static_cast<int32_t>(kAmpHeaderSize + (g.bitDepth == 8 ? 4u * static_cast<uint32_t>(g.paletteEntries) : 0u));
        // Wrapping like the format's writers; the decoder checks it against the width.
        const uint32_t bytes = static_cast<uint32_t>(g.width) * static_cast<uint32_t>(g.bitDepth / 8);
        g.rowLength = PaddedRow(static_cast<int32_t>(bytes));
        break;
    }
    case PICTURE_CMP:
    case PICTURE_GMP:
        g.width = ReadLeS16(image + kCmpWidthOffset);
        g.height = ReadLeS16(image + kCmpHeightOffset);
        g.bitDepth = CmpDepth(image);
        g.compression = 0;
        g.paletteEntries = ReadLeS32(image + kCmpColorCountOffset);
        g.paletteOffset = static_cast<int32_t>(kCmpHeaderSize);
        // A 16- or 24-bit CMP has no colour table, whatever colorCount holds. 4 x 0x1000000
        // does not overflow; the decoder refuses such a table.
        g.pixelOffset = static_cast<int32_t>(kCmpHeaderSize) + (g.bitDepth == 8 ? 4 * g.paletteEntries : 0);
        g.rowLength = PaddedRow(g.width * (g.bitDepth / 8));
        // A true-colour count at 8 bits gives no table to copy.
        g.tableUsable = !(g.bitDepth == 8 && g.paletteEntries == kCmpTrueColorCount);
        break;
    case PICTURE_CP2:
    case PICTURE_CP2_SZDD:
        g.width = ReadLeS32(image + kCp2WidthOffset);
        g.height = ReadLeS32(image + kCp2HeightOffset);
        g.bitDepth = ReadLeS32(image + kCp2BitDepthOffset);
        g.compression = static_cast<int32_t>(ReadLe32(image + kCp2FlagsOffset) & 0xFu);
        g.paletteEntries = kCp2PaletteEntries;
        g.paletteOffset = static_cast<int32_t>(kCp2HeaderSize);
        g.pixelOffset = static_cast<int32_t>(kCp2HeaderSize) + (g.bitDepth == 8 ? 4 * kCp2PaletteEntries : 0);
        // -rowStep in wrapping arithmetic (INT32_MIN stays itself; the decoder refuses it).
        g.rowLength = static_cast<int32_t>(0u - static_cast<uint32_t>(ReadLeS32(image + kCp2RowStepOffset)));
        break;
    case PICTURE_NONE:
        break;
    }
    return g;
}
