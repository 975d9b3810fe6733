// What encode reads (PictureInput.h), natively (Debian's decoders) and as the Windows build
// under Wine (the Windows Imaging Component): the format told by its first bytes; every format
// refused from its header when it is over the limits; the BMP reader byte for byte on bitmaps
// made here; and pictures of every format written by Pillow (tests/host/write_picture_fixtures.py,
// run at build time) decoded to the pixels Pillow was given, or for lossy ones to the pixels
// Pillow decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PictureInput.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;

const host::PictureLimits kLimits{32767, uint64_t{256} << 20};
constexpr host::Rgb kBackground{0x33, 0x66, 0xCC};  // what the fixtures' expected pixels are blended onto

// A literal's bytes, NULs included.
template <size_t N>
Bytes Text(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(PictureInput, TheFormatComesFromTheFirstBytes) {
    using F = host::PictureFormat;
    const struct {
        Bytes head;
        F format;
    } cases[] = {
        {Text("\x89PNG\r\n\x1A\n"), F::Png},
        {Text("\x89PNG\r\n"), F::Unknown},
        {Text("\xFF\xD8\xFF\xE0"), F::Jpeg},
        {Text("GIF87a"), F::Gif},
        {Text("GIF89a"), F::Gif},
        {Text("GIF90a"), F::Unknown},
        {Text("RIFF\x10\0\0\0WEBPVP8L"), F::Webp},
        {Text("RIFF\x10\0\0\0WAVEfmt "), F::Unknown},
        {Text("II*\0"), F::Tiff},
        {Text("MM\0*"), F::Tiff},
        {Text("II+\0"), F::Tiff},
        {Text("BM"), F::Bmp},
        {Text("P6\n"), F::Netpbm},
        {Text("P1#"), F::Netpbm},
        {Text("P7 "), F::Netpbm},
        {Text("P8\n"), F::Unknown},
        {Text("P6x"), F::Unknown},
        {Text("plain text"), F::Unknown},
        {{}, F::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToHex(c.head));
        EXPECT_EQ(host::SniffPicture(c.head.data(), c.head.size()), c.format);
    }
    host::RgbPicture picture;
    std::string error;
    const Bytes text = Text("just some text\n");
    EXPECT_FALSE(host::DecodePicture(text.data(), text.size(), kBackground, kLimits, picture, error));
    EXPECT_EQ(error, "cannot read as a picture (PNG, JPEG, GIF, WebP, TIFF, BMP, PNM): not one of these formats");
    EXPECT_FALSE(host::DecodePicture(nullptr, 0, kBackground, kLimits, picture, error));
    EXPECT_EQ(error, "cannot read as a picture (PNG, JPEG, GIF, WebP, TIFF, BMP, PNM): the file is empty");
}

// Headers that claim 30000 x 30000 (858 Mpixel) and hold nothing more: the limit is what is
// said, so nothing was decoded (or allocated) before it was checked.
TEST(PictureInput, EveryFormatIsRefusedFromItsHeaderOverTheLimit) {
    Bytes png = Text("\x89PNG\r\n\x1A\n");
    png.resize(33);
    PutBe32(png, 8, 13);
    std::copy_n("IHDR", 4, png.begin() + 12);
    PutBe32(png, 16, 30000), PutBe32(png, 20, 30000);
    png[24] = 8, png[25] = 2;  // 8-bit RGB

    Bytes gif = Text("GIF89a");
    gif.resize(13);
    Put16(gif, 6, 30000), Put16(gif, 8, 30000);

    // SOI, an APP0 segment to step over, then SOF0: length, precision, height, width.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08,
                  0x75, 0x30, 0x75, 0x30, 0x03};

    Bytes webp = Text("RIFF\0\0\0\0WEBPVP8X");
    webp.resize(30);
    Put32(webp, 4, 22);
    const uint8_t canvasLess1[6] = {0x2F, 0x75, 0x00, 0x2F, 0x75, 0x00};  // 29999 twice, 24 bits each
    std::copy_n(canvasLess1, 6, webp.begin() + 24);

    // One IFD of two LONG entries: ImageWidth, ImageLength.
    Bytes tiff = Text("II*\0");
    tiff.resize(8 + 2 + 2 * 12 + 4);
    Put32(tiff, 4, 8);
    Put16(tiff, 8, 2);
    for (size_t i = 0; i < 2; ++i) {
        const size_t e = 10 + i * 12;
        Put16(tiff, e, static_cast<uint32_t>(256 + i)), Put16(tiff, e + 2, 4), Put32(tiff, e + 4, 1);
        Put32(tiff, e + 8, 30000);
    }

    Bytes bmp(54, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    Put32(bmp, 10, 54), Put32(bmp, 14, 40), Put32(bmp, 18, 30000), Put32(bmp, 22, 30000);
    Put16(bmp, 26, 1), Put16(bmp, 28, 24);

    const Bytes pnm = Text("P6 30000 30000 255\n");
    const std::string over =
        "30000 x 30000 is 858 Mpixel, above the limit of 256 Mpixel; not decoded (--max-pixels N raises the limit)";
    const struct {
        const char* what;
        const Bytes& file;
    } cases[] = {{"PNG", png}, {"GIF", gif}, {"JPEG", jpeg}, {"WebP", webp}, {"TIFF", tiff}, {"BMP", bmp}, {"PNM", pnm}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::RgbPicture picture;
        std::string error;
        EXPECT_FALSE(host::DecodePicture(c.file.data(), c.file.size(), kBackground, kLimits, picture, error));
        EXPECT_EQ(error, over);
    }
}

// A bitmap file: the 14-byte file header, an info header of `infoSize` bytes (12: the core
// one), the masks a 40-byte header is followed by, the colour table and the rows.
struct BmpSpec {
    uint32_t infoSize = 40;
    int32_t width = 0, height = 0;
    uint32_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks = {};
    Bytes table = {};  // as stored: 4 bytes an entry (3 in a core header)
    uint32_t coloursUsed = 0;
    Bytes rows = {};
};

Bytes Bmp(const BmpSpec& s) {
    Bytes info(s.infoSize, 0);
    Put32(info, 0, s.infoSize);
    if (s.infoSize == 12) {
        Put16(info, 4, static_cast<uint32_t>(s.width)), Put16(info, 6, static_cast<uint32_t>(s.height));
        Put16(info, 8, 1), Put16(info, 10, s.bits);
    } else {
        Put32(info, 4, static_cast<uint32_t>(s.width)), Put32(info, 8, static_cast<uint32_t>(s.height));
        Put16(info, 12, 1), Put16(info, 14, s.bits);
        Put32(info, 16, s.compression), Put32(info, 20, static_cast<uint32_t>(s.rows.size()));
        Put32(info, 32, s.coloursUsed);
    }
    Bytes masks(s.masks.size() * 4, 0);
    for (size_t i = 0; i < s.masks.size(); ++i) Put32(s.infoSize > 40 ? info : masks, (s.infoSize > 40 ? 40 : 0) + i * 4, s.masks[i]);
    if (s.infoSize > 40) masks.clear();
    Bytes file(14, 0);
    file[0] = 'B', file[1] = 'M';
    const size_t rowsAt = 14 + info.size() + masks.size() + s.table.size();
    Put32(file, 2, static_cast<uint32_t>(rowsAt + s.rows.size()));
    Put32(file, 10, static_cast<uint32_t>(rowsAt));
    return testsupport::Concat({file, info, masks, s.table, s.rows});
}

// Colour table entries blue, green, red, 0.
Bytes Table(std::initializer_list<std::array<uint8_t, 3>> rgb, bool core = false) {
    Bytes t;
    for (const auto& c : rgb) {
        t.insert(t.end(), {c[2], c[1], c[0]});
        if (!core) t.push_back(0);
    }
    return t;
}

struct BmpCase {
    const char* what;
    Bytes file;
    int32_t width, height;
    Bytes rgb;
    std::string error = "";
};

TEST(BmpReader, DecodesEveryLayoutByteForByte) {
    constexpr auto bg = kBackground;
    const Bytes four = Table({{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}});
    const BmpCase cases[] = {
        {"24 bits, bottom up, rows padded to 4 bytes",
         Bmp({40, 2, 2, 24, 0, {}, {}, 0, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}}), 2, 2,
         {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"24 bits, top down (a negative height)", Bmp({40, 1, -2, 24, 0, {}, {}, 0, {1, 2, 3, 0, 4, 5, 6, 0}}), 1, 2,
         {3, 2, 1, 6, 5, 4}},
        {"the last row's padding left out", Bmp({40, 1, 1, 24, 0, {}, {}, 0, {1, 2, 3}}), 1, 1, {3, 2, 1}},
        {"32 bits without masks: the 4th byte is unused", Bmp({40, 1, 1, 32, 0, {}, {}, 0, {1, 2, 3, 0}}), 1, 1,
         {3, 2, 1}},
        // 5 bits scale as (v * 255 + 15) / 31: 1 -> 8, 16 -> 132.
        {"16 bits, 5-5-5", Bmp({40, 3, 1, 16, 0, {}, {}, 0, {0xFF, 0x7F, 0x00, 0x7C, 0x01, 0x40}}), 3, 1,
         {255, 255, 255, 255, 0, 0, 132, 0, 8}},
        {"16 bits, 5-6-5 masks after a 40-byte header",
         Bmp({40, 3, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, 0, {0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0, 0}}), 3, 1,
         {255, 0, 0, 0, 255, 0, 0, 4, 0}},
        {"32 bits, masks and alpha in a 124-byte header",
         Bmp({124, 2, 1, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {}, 0,
              {30, 20, 10, 255, 0, 0, 255, 128}}),
         2, 1, {10, 20, 30, (255 * 128 + bg.r * 127 + 127) / 255, (bg.g * 127 + 127) / 255, (bg.b * 127 + 127) / 255}},
        {"32 bits, alpha bitfields after a 40-byte header",
         Bmp({40, 1, 1, 32, 6, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {}, 0, {0, 0, 0, 200}}), 1, 1,
         {bg.r, bg.g, bg.b}},
        {"8 bits: 2 colours used, an index past them black",
         Bmp({40, 3, 1, 8, 0, {}, Table({{1, 2, 3}, {4, 5, 6}}), 2, {1, 0, 7, 0}}), 3, 1, {4, 5, 6, 1, 2, 3, 0, 0, 0}},
        {"4 bits", Bmp({40, 3, 1, 4, 0, {}, four, 4, {0x12, 0x30, 0, 0}}), 3, 1, {200, 0, 0, 0, 200, 0, 0, 0, 200}},
        {"1 bit", Bmp({40, 10, 1, 1, 0, {}, Table({{0, 0, 0}, {255, 255, 255}}), 0, {0x80, 0x40, 0, 0}}), 10, 1,
         {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
        {"a core header, 8 bits, 3-byte colour table",
         Bmp({12, 2, 1, 8, 0, {}, Table({{1, 2, 3}, {4, 5, 6}}, true), 0, {1, 0, 0, 0}}), 2, 1, {4, 5, 6, 1, 2, 3}},
        {"a core header, 24 bits", Bmp({12, 1, 1, 24, 0, {}, {}, 0, {1, 2, 3, 0}}), 1, 1, {3, 2, 1}},
        // Bottom row: a run of 3 of index 1, end of row. Next: 3 indexes as they are (padded),
        // end of row. Top: move 2 right, a run of 2 of index 3, end of picture. What is skipped
        // stays the background.
        {"RLE8", Bmp({40, 4, 3, 8, 1, {}, four, 4,
                      {3, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1}}),
         4, 3,
         {bg.r, bg.g, bg.b, bg.r, bg.g, bg.b, 0, 0, 200, 0, 0, 200,    //
          0, 200, 0, 0, 0, 200, 0, 200, 0, bg.r, bg.g, bg.b,           //
          200, 0, 0, 200, 0, 0, 200, 0, 0, bg.r, bg.g, bg.b}},
        {"RLE4: runs alternate the two halves of their byte; a run as it is",
         Bmp({40, 5, 2, 4, 2, {}, four, 4, {5, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 1}}), 5, 2,
         {200, 0, 0, 0, 200, 0, 0, 0, 200, bg.r, bg.g, bg.b, bg.r, bg.g, bg.b,  //
          200, 0, 0, 0, 200, 0, 200, 0, 0, 0, 200, 0, 200, 0, 0}},
        {"RLE8 past the row's end: dropped", Bmp({40, 2, 1, 8, 1, {}, four, 4, {4, 1, 0, 1}}), 2, 1,
         {200, 0, 0, 200, 0, 0}},
    };
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.what);
        host::RgbPicture picture;
        std::string error;
        ASSERT_TRUE(host::DecodePicture(c.file.data(), c.file.size(), kBackground, kLimits, picture, error)) << error;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(testsupport::ToHex(picture.rgb), testsupport::ToHex(c.rgb));
    }
}

TEST(BmpReader, RefusesWhatItCannotReadSayingWhy) {
    Bytes inside = Bmp({40, 1, 1, 24, 0, {}, {}, 0, {1, 2, 3, 0}});
    Put32(inside, 10, 20);
    // Found by the fuzzer: the colour table was read up to the rows, which began past the end.
    Bytes farRows = Bmp({40, 2, 2, 8, 0, {}, Table({{1, 2, 3}, {4, 5, 6}}), 0, {0, 1, 0, 0, 1, 0, 0, 0}});
    Put32(farRows, 10, 17920);
    Bytes cut = Bmp({40, 2, 2, 24, 0, {}, {}, 0, Bytes(16, 0)});
    cut.resize(cut.size() - 6);
    const struct {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"rows that end early", cut, "the BMP data ends early (10 of 14 bytes)"},
        {"rows that start inside the header", inside, "the BMP rows start at 20, inside its header"},
        {"rows that start past the end, after a colour table", farRows,
         "the BMP data ends early (its rows are not there)"},
        {"an OS/2 header", Bmp({64, 1, 1, 24, 0, {}, {}, 0, {1, 2, 3, 0}}), "a BMP info header of 64 bytes is not read"},
        {"a JPEG inside", Bmp({40, 1, 1, 24, 4, {}, {}, 0, {1}}), "a BMP holding a JPEG or PNG is not read"},
        {"16 bits run-length coded", Bmp({40, 1, 1, 16, 1, {}, {}, 0, {1}}),
         "a BMP of 16 bits a pixel with compression 1 is not read"},
        {"a top-down RLE8", Bmp({40, 1, -1, 8, 1, {}, Table({{1, 2, 3}}), 1, {1, 0, 0, 1}}),
         "a top-down BMP cannot be run-length coded"},
        {"runs that stop before the picture ends", Bmp({40, 2, 2, 8, 1, {}, Table({{1, 2, 3}}), 1, {2, 0, 0, 0}}),
         "the BMP data ends early (its runs stop before the end of the picture)"},
        {"zero width", Bmp({40, 0, 1, 24}), "the BMP size 0 x 1 holds no pixels"},
        {"the most negative height", Bmp({40, 1, INT32_MIN, 24}),
         "picture too large (1 x 2147483648; our formats hold at most 32767 a side)"},
        {"a header cut short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1},
         "the BMP header ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::RgbPicture picture;
        std::string error;
        EXPECT_FALSE(host::DecodePicture(c.file.data(), c.file.size(), kBackground, kLimits, picture, error));
        EXPECT_EQ(error, c.error);
    }
}

// The fixture and the pixels it must decode to ("W H\n", then RGB rows).
struct Fixture {
    const char* name;
    int tolerance;  // the largest difference of a channel allowed: 0 where the decoding is exact
    bool optionalOnWindows = false;  // a codec Windows may lack (Wine has no WebP decoder)
};

TEST(PictureInput, PicturesOfEveryFormatDecodeToThePixelsTheirWriterWasGiven) {
#if defined(_WIN32)
    // The system's decoders (measured under Wine): a 4:2:0 JPEG's colour upsampled otherwise
    // than libjpeg-turbo does it, by up to 4; 16-bit samples cut to 8 by the format converter
    // (1 off, 2 where alpha carries the difference into the blend).
    const int lossy = 4, wide = 2;
#else
    const int lossy = 0, wide = 0;
#endif
    const Fixture fixtures[] = {
        {"png-rgb.png", 0},
        {"png-rgba.png", 0},
        {"png-grey.png", 0},
        {"png-grey-alpha.png", 0},
        {"png-palette-trns.png", 0},
        {"png-1bit.png", 0},
        {"png-grey-16.png", wide},
        {"png-rgb-interlaced.png", 0},
        {"png-rgba-16-interlaced.png", wide},
        {"jpeg-rgb.jpg", lossy},
        {"jpeg-progressive-420.jpg", lossy},
        {"jpeg-grey.jpg", lossy},
        {"jpeg-cmyk.jpg", lossy},
        {"gif-animated.gif", 0},
        {"gif-interlaced.gif", 0},
        {"webp-lossless-alpha.webp", 0, true},
        {"webp-lossy.webp", 0, true},
        {"webp-animated.webp", 0, true},
        {"tiff-rgb.tif", 0},
        {"tiff-rgba-lzw.tif", 1},  // libtiff hands colour over premultiplied by alpha: 1 off
        {"tiff-grey-deflate.tif", 0},
        {"tiff-palette.tif", 0},
        {"tiff-cmyk.tif", 0},
        {"bmp-24.bmp", 0},
        {"bmp-8-palette.bmp", 0},
        {"bmp-8-grey.bmp", 0},
        {"bmp-1.bmp", 0},
        {"bmp-32.bmp", 0},
        {"ppm-8.ppm", 0},
        {"pgm-16.pgm", 0},
        {"pbm-raw.pbm", 0},
    };
    const std::string dir = VELMORIN_PICTURE_FIXTURES;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string name = f.name;
        const Bytes file = testsupport::ReadBytes(dir + "/" + name);
        const Bytes expected = testsupport::ReadBytes(dir + "/" + name.substr(0, name.rfind('.')) + ".expected");
        ASSERT_FALSE(file.empty());
        const auto eol = std::find(expected.begin(), expected.end(), '\n');
        ASSERT_NE(eol, expected.end());
        const std::string size(expected.begin(), eol);
        const Bytes rgb(eol + 1, expected.end());
        host::RgbPicture picture;
        std::string error;
        const bool ok = host::DecodePicture(file.data(), file.size(), kBackground, kLimits, picture, error);
#if defined(_WIN32)
        if (!ok && f.optionalOnWindows && error.find("this system has no decoder for it") != std::string::npos) {
            std::printf("[ NOTE     ] %s: %s (an optional codec of the system)\n", f.name, error.c_str());
            continue;
        }
#endif
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(std::to_string(picture.width) + " " + std::to_string(picture.height), size);
        ASSERT_EQ(picture.rgb.size(), rgb.size());
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            const int d = std::abs(int{picture.rgb[i]} - int{rgb[i]});
            if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, f.tolerance) << "pixel " << at / 3 << " channel " << at % 3 << ": "
                                      << int{picture.rgb[at]} << " for " << int{rgb[at]};
    }
}

// Found by the fuzzer: libtiff words some complaints over two lines; what DecodePicture says
// is one (the CLI prints it after the file's name).
TEST(PictureInput, ADecodersMessageComesOutAsOneLine) {
    const Bytes tiff = testsupport::FromHex(
        "49 49 2A 00 86 00 00 00 80 2A 99 EF 40 C8 F8 C6 88 56 B4 9E E1 C2 09 99 16 B0 6A BE 83 E4 43 4A "
        "39 6A DA 7F 89 09 26 E4 9A E1 BA 02 13 93 0E 29 65 DB 80 0A 2A 27 9D 13 30 10 80 30 1C A0 A1 79 "
        "50 F2 9E 61 BA 01 A3 22 B9 F1 42 C6 75 84 06 A5 A3 FA 91 96 F0 0A 8E 8B E8 45 4B 39 E6 18 1E 98 "
        "90 EA C6 8B D8 36 40 32 A2 95 F0 10 80 35 9F 62 02 29 A9 1E B4 6C BF 84 64 83 6A 49 6E DC 00 89 "
        "89 67 04 AA EA 02 0A 00 00 01 03 00 01 00 00 00 07 00 00 00 01 01 03 00 01 00 00 00 05 00 00 00 "
        "02 01 03 00 0B 00 00 00 04 01 00 00 03 01 03 00 01 00 00 00 05 00 00 00 06 01 03 00 01 00 00 00 "
        "05 00 D0 32 11 01 04 00 03 00 00 00 10 01 00 00 15 01 03 00 01 00 00 00 03 00 00 00 16 01 03 00 "
        "01 00 00 00 02 00 00 42 4D 01 03 00 03 00 00 00 0A 01 00 00 1C 01 03 00 01 00 00 00 01 00 00 00 "
        "00 00 00 00 08 00 08 00 08 00 32 00 32 00 1A 00 08 00 00 00 3A 00 00 00 6C 00 00 00 ");
    host::RgbPicture picture;
    std::string error;
    if (!host::DecodePicture(tiff.data(), tiff.size(), kBackground, kLimits, picture, error)) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
    }
}

// Where the first frame of a GIF does not cover its screen, the rest is the background.
TEST(PictureInput, AGifFrameSitsOnItsScreen) {
    // A 3 x 2 screen with a global table of 2 colours; a 1 x 1 frame at (2, 1) of index 1, LZW
    // with 2-bit codes: clear (4), 1, end (5).
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 0, 0,  // screen, table of 2
                       10, 20, 30, 40, 50, 60,                                  // the table
                       0x2C, 2, 0, 1, 0, 1, 0, 1, 0, 0,                         // the frame
                       2, 2, 0x4C, 0x01, 0, 0x3B};
    host::RgbPicture picture;
    std::string error;
    ASSERT_TRUE(host::DecodePicture(gif.data(), gif.size(), kBackground, kLimits, picture, error)) << error;
    constexpr auto bg = kBackground;
    EXPECT_EQ(testsupport::ToHex(picture.rgb),
              testsupport::ToHex({bg.r, bg.g, bg.b, bg.r, bg.g, bg.b, bg.r, bg.g, bg.b,  //
                                  bg.r, bg.g, bg.b, bg.r, bg.g, bg.b, 40, 50, 60}));
}

}  // namespace
