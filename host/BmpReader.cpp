// Windows bitmap files.
//
//   file header  "BM", file size (LE32 at 2), reserved, offset of the rows (LE32 at 10)
//   info header  at 14, its size first (LE32):
//     12 bytes (core): width and height (LE16 at 18 and 20), planes, bits a pixel (LE16 at 24);
//                      colour table entries of 3 bytes (blue, green, red)
//     40, 52, 56, 108, 124 bytes: width and height (signed LE32 at 18 and 22; a negative height
//                      stores the rows top down), planes, bits a pixel (LE16 at 28), compression
//                      (LE32 at 30), colours used (LE32 at 46); the masks of red, green, blue and
//                      alpha at 54, 58, 62, 66 (inside the 52-byte and larger headers; after a
//                      40-byte one for BI_BITFIELDS, 12 bytes, or BI_ALPHABITFIELDS, 16 bytes);
//                      colour table entries of 4 bytes (blue, green, red, 0)
//   rows         bottom up unless told otherwise, each padded to 4 bytes
//
// 1, 4 and 8 bits index the colour table (an index past it is black); 16 bits are 5-5-5 or
// masks, 24 bits blue-green-red, 32 bits blue-green-red-unused or masks (with alpha where the
// header gives an alpha mask). RLE8 and RLE4 are expanded; pixels they skip stay the
// background. Rows that end early are refused.
#include <algorithm>
#include <vector>

#include "ByteOrder.h"
#include "PictureReaders.h"

namespace host::readers {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kRowsOffsetField = 10;
constexpr size_t kInfoSizeField = 14;
constexpr size_t kCoreHeaderSize = 12;
constexpr size_t kCoreWidthField = 18, kCoreHeightField = 20, kCoreBitsField = 24;
constexpr size_t kWidthField = 18, kHeightField = 22, kBitsField = 28, kCompressionField = 30, kColoursUsedField = 46;
constexpr size_t kMasksField = 54;  // red, green, blue, alpha: 4 bytes each
constexpr size_t kInfoHeaderSize = 40;

enum Compression : uint32_t {
    kRgb = 0,            // rows as they are
    kRle8 = 1,           // runs of 8-bit indexes
    kRle4 = 2,           // runs of 4-bit indexes
    kBitfields = 3,      // 16 or 32 bits through red, green and blue masks
    kJpeg = 4,           // a JPEG or a PNG inside: not read
    kPng = 5,
    kAlphaBitfields = 6  // as kBitfields, with an alpha mask
};

struct Mask {
    uint32_t bits = 0;
    uint32_t shift = 0, max = 0;  // the field's lowest bit and its largest value

    explicit Mask(uint32_t m = 0) : bits(m) {
        if (m == 0) return;
        while (((m >> shift) & 1) == 0) ++shift;
        max = m >> shift;
    }
    uint8_t Of(uint32_t pixel) const {
        if (max == 0) return 0;
        const uint64_t v = (pixel & bits) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

struct Bmp {
    uint32_t width = 0, height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    size_t rows = 0;                   // offset of the pixel rows
    std::vector<uint8_t> palette;      // red, green, blue: 3 bytes an entry
    Mask red, green, blue, alpha;
};

bool Fail(const std::string& why, std::string& error) {
    error = why;
    return false;
}

bool ReadHeader(const Request& in, Bmp& bmp, std::string& error) {
    const uint8_t* d = in.data;
    const size_t size = in.size;
    if (size < kInfoSizeField + 4) return Fail("the BMP header ends early", error);
    const uint32_t infoSize = ReadLe32(d + kInfoSizeField);
    const bool core = infoSize == kCoreHeaderSize;
    if (!core && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return Fail("a BMP info header of " + std::to_string(infoSize) + " bytes is not read", error);
    if (size < kFileHeaderSize + infoSize) return Fail("the BMP header ends early", error);
    int64_t width = 0, height = 0;
    size_t tableEntry = 4;
    if (core) {
        width = ReadLe16(d + kCoreWidthField);
        height = ReadLe16(d + kCoreHeightField);
        bmp.bits = ReadLe16(d + kCoreBitsField);
        tableEntry = 3;
    } else {
        width = ReadLeS32(d + kWidthField);
        height = ReadLeS32(d + kHeightField);
        bmp.bits = ReadLe16(d + kBitsField);
        bmp.compression = ReadLe32(d + kCompressionField);
    }
    bmp.topDown = height < 0;
    if (height < 0) height = -height;  // INT32_MIN too: its magnitude fits in 64 bits
    if (width <= 0 || height == 0)
        return Fail("the BMP size " + std::to_string(width) + " x " + std::to_string(height) + " holds no pixels", error);
    if (!FitsLimits(uint64_t(width), uint64_t(height), in.limits, error)) return false;
    bmp.width = static_cast<uint32_t>(width);
    bmp.height = static_cast<uint32_t>(height);

    const uint32_t c = bmp.compression, b = bmp.bits;
    if (c == kJpeg || c == kPng) return Fail("a BMP holding a JPEG or PNG is not read", error);
    const bool fits = (c == kRgb && (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) ||
                      (c == kRle8 && b == 8) || (c == kRle4 && b == 4) ||
                      ((c == kBitfields || c == kAlphaBitfields) && (b == 16 || b == 32));
    if (!fits || (core && b == 16) || (core && b == 32))
        return Fail("a BMP of " + std::to_string(b) + " bits a pixel with compression " + std::to_string(c) +
                        " is not read",
                    error);
    if ((c == kRle8 || c == kRle4) && bmp.topDown) return Fail("a top-down BMP cannot be run-length coded", error);

    size_t tableAt = kFileHeaderSize + infoSize;
    if (c == kBitfields || c == kAlphaBitfields) {
        const size_t masks = c == kAlphaBitfields ? 4 : 3;
        // A 40-byte header is followed by its masks; the larger ones hold them.
        if (infoSize == kInfoHeaderSize) tableAt += masks * 4;
        if (size < kMasksField + masks * 4) return Fail("the BMP masks are missing", error);
        bmp.red = Mask(ReadLe32(d + kMasksField));
        bmp.green = Mask(ReadLe32(d + kMasksField + 4));
        bmp.blue = Mask(ReadLe32(d + kMasksField + 8));
        if (masks == 4 || infoSize >= 56) bmp.alpha = Mask(ReadLe32(d + kMasksField + 12));
    } else if (b == 16) {
        bmp.red = Mask(0x7C00), bmp.green = Mask(0x03E0), bmp.blue = Mask(0x001F);
    }

    bmp.rows = ReadLe32(d + kRowsOffsetField);
    if (bmp.rows < tableAt)
        return Fail("the BMP rows start at " + std::to_string(bmp.rows) + ", inside its header", error);
    if (b <= 8) {
        const uint32_t used = core ? 0 : ReadLe32(d + kColoursUsedField);
        const size_t most = size_t{1} << b;
        size_t entries = used == 0 || used > most ? most : used;
        // The entries that are there: between the header and the rows, and inside the file
        // (the rows may be said to start past its end).
        entries = std::min(entries, (std::min(bmp.rows, size) - tableAt) / tableEntry);
        bmp.palette.resize(entries * 3);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = d + tableAt + i * tableEntry;
            bmp.palette[i * 3] = e[2];
            bmp.palette[i * 3 + 1] = e[1];
            bmp.palette[i * 3 + 2] = e[0];
        }
    }
    if (bmp.rows > size) return Fail("the BMP data ends early (its rows are not there)", error);
    return true;
}

// Index `i` of the colour table into `out` (black past its end).
void PutIndex(const Bmp& bmp, size_t i, uint8_t* out) {
    if (i * 3 + 2 < bmp.palette.size()) {
        out[0] = bmp.palette[i * 3], out[1] = bmp.palette[i * 3 + 1], out[2] = bmp.palette[i * 3 + 2];
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

bool ReadRows(const Request& in, const Bmp& bmp, RgbPicture& picture, std::string& error) {
    const uint64_t stride = (uint64_t{bmp.width} * bmp.bits + 31) / 32 * 4;
    const uint64_t lastRow = (uint64_t{bmp.width} * bmp.bits + 7) / 8;  // its padding may be left out
    const uint64_t need = stride * (bmp.height - 1) + lastRow, have = in.size - bmp.rows;
    if (have < need)
        return Fail("the BMP data ends early (" + std::to_string(have) + " of " + std::to_string(need) + " bytes)",
                    error);
    StartPicture(bmp.width, bmp.height, in.background, picture);
    const bool masked = bmp.bits == 16 || (bmp.bits == 32 && bmp.red.bits != 0);
    uint8_t rgba[4];
    for (size_t y = 0; y < bmp.height; ++y) {
        const uint8_t* row = in.data + bmp.rows + y * stride;
        const size_t outRow = bmp.topDown ? y : bmp.height - 1 - y;
        uint8_t* out = &picture.rgb[outRow * bmp.width * 3];
        for (size_t x = 0; x < bmp.width; ++x, out += 3) {
            if (bmp.bits <= 8) {
                const size_t perByte = 8 / bmp.bits;
                const unsigned shift = static_cast<unsigned>(8 - bmp.bits * (x % perByte + 1));
                PutIndex(bmp, (unsigned{row[x / perByte]} >> shift) & ((1u << bmp.bits) - 1), out);
            } else if (bmp.bits == 24 || (bmp.bits == 32 && !masked)) {
                const uint8_t* p = row + x * (bmp.bits / 8);
                out[0] = p[2], out[1] = p[1], out[2] = p[0];
            } else {
                const uint32_t p = bmp.bits == 16 ? ReadLe16(row + x * 2) : ReadLe32(row + x * 4);
                rgba[0] = bmp.red.Of(p), rgba[1] = bmp.green.Of(p), rgba[2] = bmp.blue.Of(p);
                rgba[3] = bmp.alpha.bits != 0 ? bmp.alpha.Of(p) : 255;
                Blend(rgba, 1, Channels::Rgba, in.background, out);
            }
        }
    }
    return true;
}

// The high half of a byte for even pixels, the low half for odd ones.
size_t Nibble(uint8_t byte, unsigned i) { return i % 2 == 0 ? size_t{byte} >> 4 : size_t{byte} & 15; }

// RLE8 and RLE4: pairs of (count, value) runs, and escapes after a 0 count: 0 ends a row, 1
// the picture, 2 moves right and up by the next two bytes, 3 to 255 are that many indexes as
// they are (padded to a 16-bit boundary). Rows go bottom up; what falls outside is dropped.
bool ReadRunLengths(const Request& in, const Bmp& bmp, RgbPicture& picture, std::string& error) {
    StartPicture(bmp.width, bmp.height, in.background, picture);
    const uint8_t* d = in.data;
    const size_t end = in.size;
    const bool four = bmp.compression == kRle4;
    size_t at = bmp.rows;
    uint64_t x = 0, y = 0;  // moves may take x far past the row (and past 32 bits)
    auto put = [&](size_t index) {
        if (x < bmp.width && y < bmp.height)
            PutIndex(bmp, index, &picture.rgb[static_cast<size_t>((bmp.height - 1 - y) * bmp.width + x) * 3]);
        ++x;
    };
    while (y < bmp.height) {
        if (end - at < 2) return Fail("the BMP data ends early (its runs stop before the end of the picture)", error);
        const uint8_t count = d[at], value = d[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(four ? Nibble(value, i) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - at < 2) return Fail("the BMP data ends early (in a move)", error);
            x += d[at], y += d[at + 1];
            at += 2;
        } else {
            const size_t bytes = four ? (value + 1u) / 2 : value;
            const size_t padded = (bytes + 1) / 2 * 2;
            if (end - at < padded) return Fail("the BMP data ends early (in a run)", error);
            for (unsigned i = 0; i < value; ++i) put(four ? Nibble(d[at + i / 2], i) : d[at + i]);
            at += padded;
        }
    }
    return true;
}

}  // namespace

bool ReadBmp(const Request& in, RgbPicture& picture, std::string& error) {
    Bmp bmp;
    if (!ReadHeader(in, bmp, error)) return false;
    if (bmp.compression == kRle8 || bmp.compression == kRle4) return ReadRunLengths(in, bmp, picture, error);
    return ReadRows(in, bmp, picture, error);
}

}  // namespace host::readers
