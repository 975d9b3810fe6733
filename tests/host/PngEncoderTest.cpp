// The banded PNG writer against libpng's reader: pictures whose rows take every filter, split
// into bands at every kind of boundary (one row a band, bands shorter than the 32 KiB the next
// one starts from, one band), compressed on one thread and on many; the pixels read back must
// be the pixels written, and zlib must read the joined bands as one stream.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "PngEncoder.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;

enum class Content { Flat, Gradient, Noise, Mixed, Pattern };

// Rows that make different filters win: flat (None or Sub), vertical steps (Up), smooth both
// ways (Average, Paeth) and noise (None), mixed within one picture in stripes and tiles; and a
// pattern of 24 noisy pixels that repeats along each row, shifted a pixel each row, which only
// matches further back than one byte can shrink.
host::RgbPicture MakePicture(int32_t width, int32_t height, Content content, uint32_t seed) {
    host::RgbPicture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    std::mt19937 rng(seed);
    uint8_t pattern[24 * 3];
    for (uint8_t& b : pattern) b = static_cast<uint8_t>(rng());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            Content here = content;
            if (content == Content::Mixed) here = static_cast<Content>((x / 7 + y / 5) % 3);
            for (int c = 0; c < 3; ++c) {
                switch (here) {
                    case Content::Flat: px[c] = static_cast<uint8_t>(40 * c + 7); break;
                    case Content::Gradient: px[c] = static_cast<uint8_t>(x * (c + 1) + y * (3 - c)); break;
                    case Content::Pattern: px[c] = pattern[((x + y) % 24) * 3 + c]; break;
                    default: px[c] = static_cast<uint8_t>(rng()); break;
                }
            }
        }
    }
    return p;
}

struct EncodeCase {
    const char* what;
    int32_t width, height;
    Content content;
    int threads, level;
    int32_t bandRows;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.what; }

uint32_t Be32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// zlib's own reading of the file: every chunk's CRC, and the IDAT data as one zlib stream that
// ends where it should with the right Adler-32 (libpng stops once it has the rows).
void ExpectOneValidZlibStream(const Bytes& png, size_t filteredBytes) {
    ASSERT_GE(png.size(), 8u);
    Bytes idat;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = Be32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        EXPECT_EQ(crc32(0, png.data() + at + 4, length + 4), Be32(png, at + 8 + length)) << "chunk at " << at;
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            idat.insert(idat.end(), png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    Bytes inflated(filteredBytes + 1);
    uLongf size = inflated.size();
    uLong used = idat.size();
    EXPECT_EQ(uncompress2(inflated.data(), &size, idat.data(), &used), Z_OK);
    EXPECT_EQ(size, filteredBytes);
    EXPECT_EQ(used, idat.size());
}

class PngEncoderRoundTrip : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PngEncoderRoundTrip, LibpngReadsThePixelsBack) {
    const EncodeCase& c = GetParam();
    const host::RgbPicture picture = MakePicture(c.width, c.height, c.content, 0x51u + static_cast<uint32_t>(c.width));
    const std::string path = testsupport::TempDir() + "/png_encoder_" + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + "_" + std::to_string(c.bandRows) + ".png";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    host::PngOptions options;
    options.threads = c.threads;
    options.level = c.level;
    options.bandRows = c.bandRows;
    std::vector<int32_t> reported;
    options.progress = [&](int32_t written, int32_t rows) {
        EXPECT_EQ(rows, c.height);
        reported.push_back(written);
    };
    std::string error;
    ASSERT_TRUE(host::EncodePng(out, picture, error, options)) << error;
    ASSERT_EQ(std::fclose(out), 0);

    host::RgbPicture back;
    ASSERT_TRUE(host::ReadPng(path, back, error)) << c.what << ": " << error;
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_TRUE(back.rgb == picture.rgb) << c.what;
    // Progress rises band by band to the last row.
    ASSERT_FALSE(reported.empty());
    for (size_t k = 1; k < reported.size(); ++k) EXPECT_LT(reported[k - 1], reported[k]);
    EXPECT_EQ(reported.back(), c.height);
    ExpectOneValidZlibStream(testsupport::ReadBytes(path),
                             static_cast<size_t>(c.height) * (1 + 3 * static_cast<size_t>(c.width)));
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, PngEncoderRoundTrip, ::testing::Values(
    EncodeCase{"one pixel", 1, 1, Content::Noise, 1, 0, 0},
    EncodeCase{"rows narrower than one vector of bytes", 5, 9, Content::Mixed, 2, 0, 2},
    EncodeCase{"a vector and a tail a row", 6, 40, Content::Gradient, 3, 0, 1},
    EncodeCase{"one row a band on many threads", 97, 64, Content::Mixed, 8, 0, 1},
    EncodeCase{"bands shorter than the window they start from", 301, 200, Content::Mixed, 4, 6, 7},
    EncodeCase{"bands longer than the window", 1024, 96, Content::Mixed, 4, 1, 17},
    EncodeCase{"flat bands whose matches reach into the band before", 640, 120, Content::Flat, 4, 9, 10},
    EncodeCase{"noise that deflate cannot shrink", 333, 80, Content::Noise, 3, 4, 9},
    EncodeCase{"a pattern only matches further back shrink", 500, 90, Content::Pattern, 2, 0, 30},
    EncodeCase{"the chosen bands and threads", 2000, 700, Content::Mixed, 0, 0, 0},
    EncodeCase{"one band on one thread", 150, 50, Content::Gradient, 1, 0, 50}));

// The same picture makes the same file whatever the processors (the bands are chosen by the
// picture alone): what lets the Linux build and velmorin.exe write the same bytes, on any machine.
TEST(PngEncoder, TheBytesDoNotDependOnTheThreads) {
    const host::RgbPicture picture = MakePicture(900, 1000, Content::Mixed, 7);  // 2.7 MB filtered: 3 bands
    Bytes first;
    for (int threads : {1, 2, 5, 0}) {
        const std::string path = testsupport::TempDir() + "/png_encoder_threads_" + std::to_string(threads) + ".png";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        host::PngOptions options;
        options.threads = threads;
        std::string error;
        ASSERT_TRUE(host::EncodePng(out, picture, error, options)) << error;
        ASSERT_EQ(std::fclose(out), 0);
        const Bytes bytes = testsupport::ReadBytes(path);
        std::remove(path.c_str());
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << threads << " threads";
    }
}

// Each band compresses by runs alone where that costs little, and searches for matches where
// they pay: noise must not grow much past its raw bytes, and a pattern that repeats 72 bytes
// back must shrink as a search shrinks it, to a small part of its bytes.
TEST(PngEncoder, EachBandTakesTheCompressionItsBytesNeed) {
    struct SizeCase {
        const char* what;
        Content content;
        double lowest, highest;  // the file's size over the filtered bytes
    } const cases[] = {
        {"noise", Content::Noise, 1.0, 1.01},
        {"a pattern repeated along the rows", Content::Pattern, 0.0, 0.05},
        {"flat", Content::Flat, 0.0, 0.01},
    };
    for (const SizeCase& c : cases) {
        const host::RgbPicture picture = MakePicture(1200, 400, c.content, 11);  // 1.4 MB filtered: 2 bands
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        std::string error;
        ASSERT_TRUE(host::EncodePng(out, picture, error)) << error;
        const double filtered = 400.0 * (1 + 3 * 1200);
        const double ratio = static_cast<double>(std::ftell(out)) / filtered;
        std::fclose(out);
        EXPECT_GE(ratio, c.lowest) << c.what;
        EXPECT_LE(ratio, c.highest) << c.what;
    }
}

TEST(PngEncoder, RefusesAPictureWithoutPixels) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::string error;
    host::RgbPicture empty;
    EXPECT_FALSE(host::EncodePng(out, empty, error));
    EXPECT_FALSE(error.empty());
    host::RgbPicture short_;
    short_.width = 4;
    short_.height = 4;
    short_.rgb.resize(10);
    error.clear();
    EXPECT_FALSE(host::EncodePng(out, short_, error));
    EXPECT_FALSE(error.empty());
    std::fclose(out);
}

TEST(PngEncoder, ReportsAStreamThatRefusesWrites) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);  // every write reaches the device at once
    const host::RgbPicture picture = MakePicture(500, 300, Content::Noise, 3);
    host::PngOptions options;
    options.threads = 4;
    options.bandRows = 10;
    std::string error;
    EXPECT_FALSE(host::EncodePng(full, picture, error, options));
    EXPECT_FALSE(error.empty());
    std::fclose(full);
}

}  // namespace
