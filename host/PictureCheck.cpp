/*
 * Compares the bytes a picture's header calls for with the bytes really there, and puts any gap
 * into words. NeededBytes turns a CP2, CMP or AMP header into a byte count; the two MeasurePicture
 * overloads pair that count with a file length or, for an SZDD container, with the length its
 * stream expands to. The resulting PictureData answers from its own fields, without going back to
 * the file.
 */
#include "PictureCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "PictureLayout.h"
#include "SignedLength.h"
#include "SzddFormat.h"

namespace host {
namespace {

// The most of an expanded picture the measure reads: an 8-bit CP2's header, colour table and
// the pixel block's header.
constexpr size_t kInnerHead = kCp2EightBitPixelOffset + kPixelBlockHeaderSize;

// Rounds upwards for either sign: 10 gives 12 and -5 gives -4. Division truncates towards zero, so
// negative values need their own branch.
int64_t RoundUp4(int64_t v) { return v >= 0 ? (v + 3) / 4 * 4 : -((-v) / 4 * 4); }

// Bytes a plain (not SZDD) picture needs: header, colour table and pixel block.
bool NeededBytes(const uint8_t* p, size_t n, uint64_t& needed) {
    // Both stay signed and 64 bits wide because header fields can be negative; the uncompressed
    // sum below clamps each at zero.
    int64_t pixelOffset = 0, rows = 0;
    bool compressed = false;
    if (n >= kCp2FieldsEnd && ReadLe32(p) == kCp2Magic) {
        const int32_t height = ReadLeS32(p + kCp2HeightOffset), depth = ReadLeS32(p + kCp2BitDepthOffset),
                      rowStep = ReadLeS32(p + kCp2RowStepOffset);
        pixelOffset = depth == 8 ? kCp2EightBitPixelOffset : kCp2HeaderSize;
        compressed = (ReadLe32(p + kCp2FlagsOffset) & kCp2CompressionMask) == kCp2Compressed;
        // The row step is negated to get a row's bytes: -640 with height 480 comes to 307200. A
        // positive step makes rows negative, which the clamp below counts as nothing. Widening
        // before negating keeps INT32_MIN in range.
        rows = int64_t{-int64_t{rowStep}} * std::max(height, 0);
    } else if (n >= kCmpFieldsEnd && ReadLe32(p) == kCmpMagic) {
        const int32_t width = ReadLeS16(p + kCmpWidthOffset), height = ReadLeS16(p + kCmpHeightOffset),
                      rowBytes = ReadLeS16(p + kCmpRowBytesOffset);
        const int32_t colours = ReadLeS32(p + kCmpColorCountOffset);
        // The depth is inferred: width 10 with 12 row bytes is taken as 8-bit, and a colour table
        // then precedes the pixels.
        const bool eightBit = RoundUp4(width) == rowBytes;
        pixelOffset = eightBit ? kCmpPaletteOffset + kPaletteEntrySize * int64_t{colours} : kCmpHeaderSize;
        rows = int64_t{rowBytes} * std::max(height, 0);
    } else if (n >= kAmpHeaderSize && ReadLe16(p) == kAmpMagic) {
        const int32_t width = ReadLeS32(p + kAmpWidthOffset), height = ReadLeS32(p + kAmpHeightOffset);
        const int bitCount = ReadLe16(p + kAmpBitCountOffset);
        pixelOffset = bitCount == 8 ? int64_t{ReadLe32(p + kAmpDataOffsetOffset)} : kAmpHeaderSize;
        const int64_t bits = int64_t{width} * bitCount;
        // Rows fill whole 32-bit units: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
        // = 16 bytes.
        rows = (bits >= 0 ? (bits + 31) / 32 * 4 : 0) * std::max(height, 0);
    } else {
        return false;
    }
    if (compressed) {
        // The stream's bytes, as its block's header counts them.
        const auto at = static_cast<uint64_t>(pixelOffset);
        int64_t stream = 0;
        // If the block's header lies beyond the n bytes at hand, the stream counts as 0, but the
        // header itself is still asked for.
        if (at + kPixelBlockHeaderSize <= n) stream = std::max(ReadLeS32(p + at + kPixelBlockStreamLengthOffset), 0);
        needed = at + kPixelBlockHeaderSize + static_cast<uint64_t>(stream);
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
    if (container && needed > kLargestSignedLength)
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
    if (length >= kSzddHeaderSize && IsSzddMagic(image)) {
        const uint64_t expandedSize = ReadLe32(image + kSzddExpandedSizeOffset);
        const uint8_t* stream = image + kSzddStreamOffset;
        const size_t streamLength = length - kSzddHeaderSize;
        // The length goes in as 32 bits; without the cap, a longer one would wrap to a small
        // number.
        const uint64_t produced = LzssOutputLength(
            stream, static_cast<uint32_t>(std::min<size_t>(streamLength, UINT32_MAX)), static_cast<uint32_t>(expandedSize));
        // At most kInnerHead bytes are expanded, so this buffer does not grow with the size the
        // container claims.
        std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(produced, kInnerHead)), 0);
        ExpandLzss(stream, static_cast<uint32_t>(std::min<size_t>(streamLength, UINT32_MAX)), head.data(),
                   static_cast<uint32_t>(head.size()));
        uint64_t needed = 0;
        if (!NeededBytes(head.data(), head.size(), needed)) return d;
        d.measured = true;
        // A stream short of expandedSize is reported before the inner picture is judged. If 1000
        // bytes are claimed and produced but the inner header needs 1200, Shortfall says "its data
        // ends early (1000 of 1200 bytes present)".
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
