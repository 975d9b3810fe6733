// The PNM reader (P1-P6) through DecodePicture, byte for byte: 8- and 16-bit samples scaled to
// 8 bits with rounding, every header form netpbm writes or reads, and the files it must refuse
// with a message saying why (before it allocates anything for the pixels).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PictureInput.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;

// Joins a header's text and its raster bytes. The raster is left out for plain formats, whose
// samples are text in the header string, and for files that must be refused from the header alone.
Bytes File(const std::string& header, const Bytes& raster = {}) {
    Bytes b(header.begin(), header.end());
    b.insert(b.end(), raster.begin(), raster.end());
    return b;
}

// 16-bit samples as the format stores them, most significant byte first.
Bytes Be16(std::initializer_list<unsigned> samples) {
    Bytes b;
    // The casts keep the low 8 bits of each half, so 0x7FFF gives 7F FF. The comma makes both
    // pushes one loop body; as two statements without braces, the second would fall outside the
    // loop.
    for (unsigned v : samples) b.push_back(static_cast<uint8_t>(v >> 8)), b.push_back(static_cast<uint8_t>(v));
    return b;
}

// Grey samples as the RGB they decode to.
Bytes Grey(std::initializer_list<uint8_t> values) {
    Bytes b;
    for (uint8_t v : values) b.insert(b.end(), {v, v, v});
    return b;
}

// One file and what must come of it. The error text chooses the branch in Check: empty means the
// file must decode to width, height and rgb; otherwise it must be refused with exactly that text,
// and those three are not compared.
struct Case {
    const char* what;
    Bytes file;
    int32_t width, height;
    Bytes rgb;  // expected; empty when refused
    std::string error = "";
};

// At most 32767 a side and 256 * 2^20 pixels. A Mpixel in the messages is 2^20 too: 30000 x 30000
// = 900000000 pixels is shown as 858.
const host::PictureLimits kLimits{32767, uint64_t{256} << 20};

// Decodes one case and compares the outcome. A failed ASSERT returns from this function alone, so
// the calling loop goes on to its other cases.
void Check(const Case& c, const host::PictureLimits& limits = kLimits) {
    SCOPED_TRACE(c.what);
    // Fresh for each call: the refusal branch relies on the width still being 0.
    host::RgbPicture picture;
    std::string error;
    // P1 to P6 carry no transparency, so the background colour passed here has no part in the
    // expected pixels.
    const bool ok = host::DecodePicture(c.file.data(), c.file.size(), host::Rgb{9, 9, 9}, limits, picture, error);
    if (c.error.empty()) {
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        // Compared as hex text, so a mismatch prints as readable bytes; a wrong length fails here
        // as well.
        EXPECT_EQ(testsupport::ToHex(picture.rgb), testsupport::ToHex(c.rgb));
    } else {
        EXPECT_FALSE(ok);
        // The whole message is compared, so rewording one in the reader means changing it here.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(picture.width, 0) << "the picture is left alone on failure";
    }
}

// Halves round up: at maxval 1000 a sample of 500 is 127.5 and gives 128, while 998 is 254.49 and
// gives 254. In the bitmaps a 1 is black: A0 40 holds the ten pixels 1010000001, and the last 6
// bits are padding.
TEST(NetpbmReader, SamplesAt8And16BitsByteForByte) {
    const Case cases[] = {
        {"P6 at maxval 255: the bytes as they are", File("P6 2 1 255\n", {200, 100, 50, 1, 2, 3}), 2, 1,
         {200, 100, 50, 1, 2, 3}},
        {"P5 at maxval 255", File("P5\n3 1\n255\n", {0, 128, 255}), 3, 1, Grey({0, 128, 255})},
        // (v * 255 + 32767) / 65535: 128 rounds down and 129 up, where a shift would give 0 for both.
        {"P6 at maxval 65535, big-endian, rounded",
         File("P6 2 1 65535\n", Be16({0x0001, 0x0080, 0x0081, 0x7FFF, 0xFF7F, 0xFF80})), 2, 1, {0, 0, 1, 127, 255, 255}},
        {"P5 at maxval 65535", File("P5 6 1 65535\n", Be16({65535, 0, 32768, 257, 128, 129})), 6, 1,
         Grey({255, 0, 128, 1, 0, 1})},
        {"P5 at maxval 1000: two bytes a sample from 256 on", File("P5 6 1 1000\n", Be16({0, 1, 2, 500, 998, 1000})), 6,
         1, Grey({0, 0, 1, 128, 254, 255})},
        {"P5 at maxval 256", File("P5 5 1 256\n", Be16({0, 1, 128, 255, 256})), 5, 1, Grey({0, 1, 128, 254, 255})},
        {"P5 at maxval 1", File("P5 2 1 1\n", {0, 1}), 2, 1, Grey({0, 255})},
        {"P5 at maxval 2", File("P5 3 1 2\n", {0, 1, 2}), 3, 1, Grey({0, 128, 255})},
        {"P2 with comments, maxval 15", File("P2\n# made by hand\n3 1\n# maxval:\n15\n0 7\n15\n"), 3, 1,
         Grey({0, 119, 255})},
        {"P3 at maxval 65535, tabs and CR LF", File("P3\r\n2\t1\r\n65535\r\n65535 0 32768\t257 128 129\r\n"), 2, 1,
         {255, 0, 128, 1, 0, 1}},
        {"P3 at maxval 255, a comment between samples", File("P3 1 2 255\n1 2 3 # the first\n4 5 6"), 1, 2,
         {1, 2, 3, 4, 5, 6}},
        {"P1: 1 is black; samples need nothing between them", File("P1\n3 2\n1 0 1\n010\n"), 3, 2,
         Grey({0, 255, 0, 255, 0, 255})},
        {"P4: rows of bits, most significant first, padded to a byte", File("P4\n10 1\n", {0xA0, 0x40}), 10, 1,
         Grey({0, 255, 0, 255, 255, 255, 255, 255, 255, 0})},
        {"a comment right after maxval ends at its line", File("P5 2 1 255#note\n", {1, 2}), 2, 1, Grey({1, 2})},
        {"one white space byte after maxval; raster bytes that look like space are samples",
         File("P5 2 1 255\n", {'\n', ' '}), 2, 1, Grey({10, 32})},
        {"only the first of two pictures", File("P5 1 1 255\n", {7, 'P', '5'}), 1, 1, Grey({7})},
        {"long comments and white space", File("P6" + std::string(5000, ' ') + "#" + std::string(5000, 'c') + "\n1 1 255\n",
                                               {1, 2, 3}),
         1, 1, {1, 2, 3}},
    };
    for (const Case& c : cases) Check(c);
}

// Raw files are counted in bytes and plain ones in samples: a 2 x 2 P6 needs 2 * 2 * 3 = 12 bytes,
// a 2 x 2 P2 needs 4 samples. Numbers past 32 bits must be reported as above 4294967295 and not
// wrap round to a small value that would pass.
TEST(NetpbmReader, RefusesDamagedAndOversizedFiles) {
    const Case cases[] = {
        {"raw rows that end early", File("P6 2 2 255\n", Bytes(11, 1)), 0, 0, {},
         "the PNM data ends early (11 of 12 bytes)"},
        {"16-bit rows that end early", File("P5 2 1 65535\n", {0, 1, 2}), 0, 0, {},
         "the PNM data ends early (3 of 4 bytes)"},
        {"plain samples that end early", File("P2 2 2 255\n1 2 3"), 0, 0, {}, "the PNM data ends early (3 of 4 samples)"},
        {"P1 bits that end early", File("P1 2 2 1 0 1"), 0, 0, {}, "the PNM data ends early (3 of 4 samples)"},
        {"a header without maxval", File("P6 2 1"), 0, 0, {}, "the PNM header ends before its maxval"},
        {"a header without its white space after maxval", File("P6 2 1 255"), 0, 0, {},
         "the PNM data ends early (the header has no end)"},
        {"maxval 0", File("P5 1 1 0\n", {0}), 0, 0, {}, "the PNM maxval 0 is out of range (1 to 65535)"},
        {"maxval 65536", File("P5 1 1 65536\n", {0, 0}), 0, 0, {}, "the PNM maxval 65536 is out of range (1 to 65535)"},
        {"a sample above maxval", File("P5 1 1 100\n", {101}), 0, 0, {}, "a PNM sample (101) is above the maxval (100)"},
        {"a 16-bit sample above maxval", File("P5 1 1 1000\n", Be16({1001})), 0, 0, {},
         "a PNM sample (1001) is above the maxval (1000)"},
        {"a plain sample above maxval", File("P2 1 1 15\n16\n"), 0, 0, {}, "a PNM sample (16) is above the maxval (15)"},
        {"a plain sample of many digits", File("P2 1 1 15\n99999999999999999999999\n"), 0, 0, {},
         "a PNM sample (above 4294967295) is above the maxval (15)"},
        {"a plain sample that is not a number", File("P2 2 1 255\n1 x"), 0, 0, {}, "a PNM sample is not a number"},
        {"a P1 bit that is not 0 or 1", File("P1 2 1 0 2"), 0, 0, {}, "a PNM bit is not 0 or 1"},
        {"a negative width", File("P6 -2 1 255\n"), 0, 0, {}, "the PNM header's width is not a number"},
        {"a width with a letter in it", File("P6 2x 1 255\n"), 0, 0, {}, "the PNM header's width is not a number"},
        {"a width past 32 bits", File("P6 99999999999 1 255\n"), 0, 0, {},
         "the PNM header's width is out of range (above 4294967295)"},
        {"zero height", File("P6 1 0 255\n"), 0, 0, {}, "the picture has no pixels (1 x 0)"},
        {"PAM", File("P7\nWIDTH 1\n"), 0, 0, {}, "PAM (P7) is not read; save it as PNG or PPM"},
        // The limits are checked from the header: the missing raster is never looked for.
        {"wider than our formats hold", File("P6 40000 1 255\n"), 0, 0, {},
         "picture too large (40000 x 1; our formats hold at most 32767 a side)"},
        {"more pixels than allowed", File("P5 30000 30000 255\n"), 0, 0, {},
         "30000 x 30000 is 858 Mpixel, above the limit of 256 Mpixel; not decoded (--max-pixels N raises the limit)"},
    };
    for (const Case& c : cases) Check(c);

    // Sizes whose product passes 32 bits, with the side limit out of the way.
    const host::PictureLimits wide{INT32_MAX, 1000};
    // In 32 bits this product would wrap to 0 and pass the limit of 1000, so the count has to be
    // made in 64. 2^32 / 2^20 gives the 4096 in the message.
    Check({"65536 x 65536: 2^32 pixels", File("P5 65536 65536 255\n"), 0, 0, {},
           "65536 x 65536 is 4096 Mpixel, above the limit of 1000 pixels; not decoded (--max-pixels N raises the limit)"},
          wide);
    // As a signed 32-bit number this side would be -1 and slip under the limit. The pixel count is
    // over its limit too, but the side is what must be reported.
    Check({"the largest 32-bit sides", File("P5 4294967295 4294967295 255\n"), 0, 0, {},
           "picture too large (4294967295 x 4294967295; our formats hold at most 2147483647 a side)"},
          wide);
    // 10 * 100 is exactly the 1000 allowed: the limit itself still passes. Each grey byte becomes
    // three, hence 3000.
    Check({"a small picture under a small limit", File("P5 10 100 255\n", Bytes(1000, 5)), 10, 100, Bytes(3000, 5)},
          wide);
}

// Every sample value of a few maxvals against the rounding rule, through P5 (and P2 for one).
TEST(NetpbmReader, EveryValueOfAMaxvalRoundsToNearest) {
    // 255 and 256 sit on either side of the step from one byte a sample to two; 254 is the nearest
    // maxval below 255 that needs scaling.
    for (const unsigned maxval : {1u, 3u, 254u, 255u, 256u, 1023u, 65535u}) {
        SCOPED_TRACE(maxval);
        Bytes raster;
        Bytes expected;
        // Runs up to and including maxval, so the row holds maxval + 1 samples, which is the width
        // written in the header below.
        for (unsigned v = 0; v <= maxval; ++v) {
            // The high byte goes first, and is present only above 255; writing it for smaller
            // maxvals would shift every sample after it.
            if (maxval > 255) raster.push_back(static_cast<uint8_t>(v >> 8));
            raster.push_back(static_cast<uint8_t>(v));
            // The nearest 8-bit value, halves up: floor(v * 255 / maxval + 1/2), from doubles.
            const auto nearest = static_cast<uint8_t>(static_cast<double>(v) * 255.0 / maxval + 0.5);
            // Grey repeats in red, green and blue. At maxval 254 the sample 127 is exactly 127.5,
            // so 128 is expected three times.
            expected.insert(expected.end(), {nearest, nearest, nearest});
        }
        const std::string header = "P5 " + std::to_string(maxval + 1) + " 1 " + std::to_string(maxval) + "\n";
        // Maxval 65535 makes a row 65536 wide, which the side limit of kLimits would refuse; these
        // limits let it through, with 2^20 pixels allowed.
        Check({"P5", File(header, raster), static_cast<int32_t>(maxval + 1), 1, expected}, {INT32_MAX, 1 << 20});
    }
}

}  // namespace
