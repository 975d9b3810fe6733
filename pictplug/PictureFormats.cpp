// Recognition and geometry of the picture formats (layouts: PictureLayout.h).
#include "PictureFormats.h"

#include "ByteOrder.h"
#include "PictureLayout.h"
#include "Rounding.h"
#include "SzddFormat.h"
#include "SzddHead.h"

namespace {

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
    if (length < kCmpFieldsEnd) return false;
    // Compared as zero-terminated text: a fourth byte other than zero fails.
    if (ReadLe32(head) != kCmpMagic) return false;
    if (ReadLeS32(head + kCmpFileSizeOffset) < 0) return false;
    const int32_t colorCount = ReadLeS32(head + kCmpColorCountOffset);
    if (!((colorCount >= 0 && colorCount <= 256) || colorCount == kCmpTrueColorCount)) return false;
    return CmpDepth(head) != 0;
}

bool IsCp2(const uint8_t* head, uint32_t length) {
    if (length < kCp2FieldsEnd) return false;
    if (ReadLe32(head) != kCp2Magic) return false;
    if (ReadLeS32(head + kCp2WidthOffset) < 0 || ReadLeS32(head + kCp2HeightOffset) < 0) return false;
    const int32_t depth = ReadLeS32(head + kCp2BitDepthOffset);
    if (depth != 8 && depth != 16 && depth != 24) return false;
    const uint32_t compression = ReadLe32(head + kCp2FlagsOffset) & kCp2CompressionMask;
    return compression == kCp2Stored || compression == kCp2Compressed;
}

bool IsAmp(const uint8_t* head, uint32_t length) {
    // The whole 54-byte header must be there, although only bytes 0 to 33 are read.
    if (length < kAmpHeaderSize) return false;
    if (ReadLe16(head) != kAmpMagic) return false;
    if (ReadLeS32(head + kAmpInfoSizeOffset) != kAmpInfoSize || ReadLe16(head + kAmpPlanesOffset) != 1 ||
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

int32_t RecognizePicture(const uint8_t* head, uint32_t length, RecognizedPicture* found) {
    found->kind = PICTURE_NONE;
    if (IsCmp(head, length)) {
        found->kind = PICTURE_CMP;
        return 1;
    }
    if (IsCp2(head, length)) {
        found->kind = PICTURE_CP2;
        return 1;
    }
    if (IsAmp(head, length)) {
        found->kind = PICTURE_AMP;
        return 1;
    }
    if (length < kSzddMagicSize || !IsSzddMagic(head)) return 0;
    // The expanded head stays with what was found: the information and the decoder read the
    // inner header from it instead of expanding it again.
    ExpandSzddHead(head, length, found->expandedHead);
    if (IsCmp(found->expandedHead, kSzddExpandedHeadSize)) {
        found->kind = PICTURE_GMP;
        return 1;
    }
    if (IsCp2(found->expandedHead, kSzddExpandedHeadSize)) {
        found->kind = PICTURE_CP2_SZDD;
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
    g.tableUsable = true;
    switch (kind) {
    case PICTURE_AMP: {
        g.width = ReadLeS32(image + kAmpWidthOffset);
        g.height = ReadLeS32(image + kAmpHeightOffset);
        g.bitDepth = ReadLe16(image + kAmpBitCountOffset);
        g.compression = 0;
        g.paletteEntries = static_cast<int32_t>((ReadLe32(image + kAmpDataOffsetOffset) - kAmpPaletteOffset) / kPaletteEntrySize);
        g.paletteOffset = static_cast<int32_t>(kAmpPaletteOffset);
        // 54 + 4 x entries is dataOffset itself; in 32 bits, as a dataOffset past 2^31 - 1 wraps.
        g.pixelOffset = static_cast<int32_t>(kAmpPaletteOffset + (g.bitDepth == 8 ? kPaletteEntrySize * static_cast<uint32_t>(g.paletteEntries) : 0u));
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
        g.paletteOffset = static_cast<int32_t>(kCmpPaletteOffset);
        // A 16- or 24-bit CMP has no colour table, whatever colorCount holds. 4 x 0x1000000
        // does not overflow; the decoder refuses such a table.
        g.pixelOffset = static_cast<int32_t>(kCmpPaletteOffset) + (g.bitDepth == 8 ? static_cast<int32_t>(kPaletteEntrySize) * g.paletteEntries : 0);
        g.rowLength = PaddedRow(g.width * (g.bitDepth / 8));
        // A true-colour count at 8 bits gives no table to copy.
        g.tableUsable = !(g.bitDepth == 8 && g.paletteEntries == kCmpTrueColorCount);
        break;
    case PICTURE_CP2:
    case PICTURE_CP2_SZDD:
        g.width = ReadLeS32(image + kCp2WidthOffset);
        g.height = ReadLeS32(image + kCp2HeightOffset);
        g.bitDepth = ReadLeS32(image + kCp2BitDepthOffset);
        g.compression = static_cast<int32_t>(ReadLe32(image + kCp2FlagsOffset) & kCp2CompressionMask);
        g.paletteEntries = kCp2PaletteEntries;
        g.paletteOffset = static_cast<int32_t>(kCp2PaletteOffset);
        g.pixelOffset = static_cast<int32_t>(g.bitDepth == 8 ? kCp2EightBitPixelOffset : kCp2HeaderSize);
        // -rowStep in wrapping arithmetic (INT32_MIN stays itself; the decoder refuses it).
        g.rowLength = static_cast<int32_t>(0u - static_cast<uint32_t>(ReadLeS32(image + kCp2RowStepOffset)));
        break;
    case PICTURE_NONE:
        break;
    }
    return g;
}
