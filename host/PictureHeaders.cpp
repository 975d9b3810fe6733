// The size a picture declares, from its header alone (PictureReaders.h: HeaderSize). Every
// read is bounded by `size`; where a field is not there the answer is "not known".
//
//   PNG   8-byte signature, IHDR chunk: length (4) "IHDR" width (BE32 at 16) height (BE32 at 20)
//   GIF   "GIF89a", logical screen width (LE16 at 6) and height (LE16 at 8)
//   WebP  "RIFF" size "WEBP", then the first chunk at 12: VP8X (canvas - 1: LE24 at 24 and 27),
//         VP8L (0x2F at 20, then 14 bits each of width - 1 and height - 1), or VP8 (start code
//         9D 01 2A at 23, 14-bit width and height at 26 and 28)
//   JPEG  markers from offset 2 up to the first SOFn: length (BE16), precision, height, width
//   TIFF  "II*\0" or "MM\0*", first IFD offset (32 bits at 4); 12-byte entries after a 16-bit
//         count; tags 256 (ImageWidth) and 257 (ImageLength), SHORT or LONG
#include <cstring>

#include "ByteOrder.h"
#include "PictureReaders.h"

namespace host::readers {

namespace {

constexpr size_t kPngWidthOffset = 16, kPngHeightOffset = 20, kPngIhdrTypeOffset = 12;
constexpr size_t kGifWidthOffset = 6, kGifHeightOffset = 8;
constexpr size_t kWebpChunkOffset = 12, kWebpVp8xWidthOffset = 24, kWebpVp8xHeightOffset = 27;
constexpr size_t kWebpVp8lSignatureOffset = 20, kWebpVp8StartCodeOffset = 23, kWebpVp8WidthOffset = 26;
constexpr size_t kJpegFirstMarker = 2;
constexpr uint16_t kTiffImageWidth = 256, kTiffImageLength = 257, kTiffShort = 3, kTiffLong = 4;
constexpr size_t kTiffEntrySize = 12;

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t ReadBe32(const uint8_t* p) { return uint32_t{ReadBe16(p)} << 16 | ReadBe16(p + 2); }
uint32_t ReadLe24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

bool PngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < kPngHeightOffset + 4 || std::memcmp(data + kPngIhdrTypeOffset, "IHDR", 4) != 0) return false;
    width = ReadBe32(data + kPngWidthOffset);
    height = ReadBe32(data + kPngHeightOffset);
    return true;
}

bool GifSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < kGifHeightOffset + 2) return false;
    width = ReadLe16(data + kGifWidthOffset);
    height = ReadLe16(data + kGifHeightOffset);
    return true;
}

bool WebpSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < kWebpChunkOffset + 4) return false;
    const uint8_t* chunk = data + kWebpChunkOffset;
    if (std::memcmp(chunk, "VP8X", 4) == 0 && size >= kWebpVp8xHeightOffset + 3) {
        width = ReadLe24(data + kWebpVp8xWidthOffset) + 1;
        height = ReadLe24(data + kWebpVp8xHeightOffset) + 1;
        return true;
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0 && size >= kWebpVp8lSignatureOffset + 5 &&
        data[kWebpVp8lSignatureOffset] == 0x2F) {
        const uint32_t bits = ReadLe32(data + kWebpVp8lSignatureOffset + 1);
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    if (std::memcmp(chunk, "VP8 ", 4) == 0 && size >= kWebpVp8WidthOffset + 4 &&
        std::memcmp(data + kWebpVp8StartCodeOffset, "\x9D\x01\x2A", 3) == 0) {
        width = ReadLe16(data + kWebpVp8WidthOffset) & 0x3FFFu;
        height = ReadLe16(data + kWebpVp8WidthOffset + 2) & 0x3FFFu;
        return true;
    }
    return false;
}

bool JpegSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    size_t at = kJpegFirstMarker;
    while (at + 1 < size) {
        if (data[at] != 0xFF) return false;  // not a marker where one must be
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // TEM, RSTn: no length
        if (marker == 0xD9 || marker == 0xDA) return false;                  // EOI or SOS before any frame
        if (at + 2 > size) return false;
        const size_t length = ReadBe16(data + at);
        // SOF0-SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 7 > size) return false;
            height = ReadBe16(data + at + 3);
            width = ReadBe16(data + at + 5);
            return true;
        }
        if (length < 2) return false;
        at += length;
    }
    return false;
}

bool TiffSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < 8 || (data[2] | data[3]) != 42) return false;  // BigTIFF is left to the decoder
    const bool big = data[0] == 'M';
    auto u16 = [&](size_t at) { return big ? ReadBe16(data + at) : ReadLe16(data + at); };
    auto u32 = [&](size_t at) { return big ? ReadBe32(data + at) : ReadLe32(data + at); };
    const size_t ifd = u32(4);
    if (ifd > size || size - ifd < 2) return false;
    const size_t count = u16(ifd);
    if ((size - ifd - 2) / kTiffEntrySize < count) return false;
    bool haveWidth = false, haveHeight = false;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + i * kTiffEntrySize;
        const uint16_t tag = u16(entry), type = u16(entry + 2);
        if ((tag != kTiffImageWidth && tag != kTiffImageLength) || u32(entry + 4) != 1) continue;
        if (type != kTiffShort && type != kTiffLong) continue;
        const uint32_t value = type == kTiffShort ? u16(entry + 8) : u32(entry + 8);
        if (tag == kTiffImageWidth) width = value, haveWidth = true;
        else height = value, haveHeight = true;
    }
    return haveWidth && haveHeight;
}

}  // namespace

bool HeaderSize(PictureFormat format, const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    uint32_t w = 0, h = 0;
    bool known = false;
    switch (format) {
        case PictureFormat::Png: known = PngSize(data, size, w, h); break;
        case PictureFormat::Gif: known = GifSize(data, size, w, h); break;
        case PictureFormat::Webp: known = WebpSize(data, size, w, h); break;
        case PictureFormat::Jpeg: known = JpegSize(data, size, w, h); break;
        case PictureFormat::Tiff: known = TiffSize(data, size, w, h); break;
        default: break;  // BMP and PNM: their readers are ours and check their headers first
    }
    if (!known || w == 0 || h == 0) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace host::readers
