// Thumbnails: the area-averaging scale-down against values worked out by hand, and
// `velmorin thumbnail` end to end on pictures and archives made by our writers, and on
// headers that claim more pixels than a thumbnailer may decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ArchiveWriter.h"
#include "ByteFields.h"
#include "ImageFiles.h"
#include "RunVelmorin.h"
#include "ScaleDown.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

// The values run row by row from the top. Their number must be width x height, which is not
// checked here.
host::RgbPicture Gray(int32_t width, int32_t height, const std::vector<uint8_t>& values) {
    host::RgbPicture p;
    p.width = width;
    p.height = height;
    for (uint8_t v : values) p.rgb.insert(p.rgb.end(), {v, v, v});
    return p;
}

// Takes the first byte of each pixel, which is enough for pictures from Gray, where all three are
// equal.
std::vector<uint8_t> Channel(const host::RgbPicture& p) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.rgb.size(); i += 3) out.push_back(p.rgb[i]);
    return out;
}

// 1-pixel black and white squares: what a nearest-pixel shrink turns into black or white.
host::RgbPicture Checkerboard(int32_t width, int32_t height) {
    // The top left pixel is black, and a pixel is white where x + y is odd.
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) values.push_back((x + y) % 2 ? 255 : 0);
    return Gray(width, height, values);
}

TEST(FitInBox, KeepsTheAspectAndNeverEnlarges) {
    // The longer side takes the box size and the other follows in proportion: 200 * 256 / 300 =
    // 170.67 gives 171, and 2 * 2 / 3 = 1.33 gives 1. For 1000 x 1 the height would be 0.256,
    // which is raised to 1.
    struct Row {
        int32_t width, height, box, fitWidth, fitHeight;
        const char* shows;
    } rows[] = {
        {300, 200, 256, 256, 171, "landscape: the width fills the box"},
        {200, 300, 256, 171, 256, "portrait: the height fills the box"},
        {100, 50, 256, 100, 50, "a small picture keeps its size"},
        {256, 256, 256, 256, 256, "exactly the box"},
        {3, 2, 2, 2, 1, "rounded to the nearest pixel"},
        {1000, 1, 256, 256, 1, "a line stays one pixel high"},
        {1, 1000, 10, 1, 10, "never less than one pixel"},
    };
    for (const Row& r : rows) {
        int32_t w = 0, h = 0;
        host::FitInBox(r.width, r.height, r.box, w, h);
        EXPECT_EQ(w, r.fitWidth) << r.shows;
        EXPECT_EQ(h, r.fitHeight) << r.shows;
    }
}

TEST(ScaleDown, AveragesTheAreaEachPixelCovers) {
    // From three pixels to two, each output covers one and a half inputs: (0 + 90 / 2) / 1.5 = 30
    // and (90 / 2 + 180) / 1.5 = 150. Two black and two white pixels have the mean 127.5, which is
    // expected as 128.
    struct Row {
        host::RgbPicture in;
        int32_t width, height;
        std::vector<uint8_t> out;
        const char* shows;
    } rows[] = {
        {Gray(3, 1, {0, 90, 180}), 2, 1, {30, 150}, "a pixel split between two outputs gives each its share"},
        {Gray(1, 3, {0, 90, 180}), 1, 2, {30, 150}, "the same down the columns"},
        {Checkerboard(8, 8), 4, 4, std::vector<uint8_t>(16, 128), "fine detail averages to grey"},
        {Gray(2, 2, {10, 20, 30, 40}), 2, 2, {10, 20, 30, 40}, "the same size changes nothing"},
        {Gray(4, 1, {0, 0, 255, 255}), 1, 1, {128}, "one pixel is the mean of all, rounded"},
    };
    for (const Row& r : rows) {
        const host::RgbPicture out = host::ScaleDown(r.in, r.width, r.height);
        EXPECT_EQ(out.width, r.width) << r.shows;
        EXPECT_EQ(out.height, r.height) << r.shows;
        EXPECT_EQ(Channel(out), r.out) << r.shows;
    }
}

// If the weights of an output pixel did not add up to its whole area, or rounding lost a part, a
// value such as 10 would come out as 9. The three channels differ, so a swap between them shows
// too.
TEST(ScaleDown, AUniformPictureStaysUniformAtAnyRatio) {
    host::RgbPicture in;
    in.width = 97;
    in.height = 61;
    for (int i = 0; i < in.width * in.height; ++i) in.rgb.insert(in.rgb.end(), {10, 200, 33});
    // 97 and 61 are primes, so in the boxes from 2 to 96 the edges of output pixels cut through
    // input pixels. Box 97 keeps the size, and box 1 averages the whole picture.
    for (int32_t box : {1, 2, 13, 50, 96, 97}) {
        int32_t w = 0, h = 0;
        host::FitInBox(in.width, in.height, box, w, h);
        const host::RgbPicture out = host::ScaleDown(in, w, h);
        // Stops the test on a wrong size, so that the loop below stays inside the buffer and does
        // compare pixels.
        ASSERT_EQ(out.rgb.size(), size_t{3} * static_cast<size_t>(w * h));
        for (size_t i = 0; i < out.rgb.size(); i += 3) {
            ASSERT_EQ(out.rgb[i], 10) << w;
            ASSERT_EQ(out.rgb[i + 1], 200) << w;
            ASSERT_EQ(out.rgb[i + 2], 33) << w;
        }
    }
}

// velmorin thumbnail, run in a fresh folder per test.
class Thumbnail : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testsupport::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files of an earlier run go first: a t.png left there would fail the tests that expect
        // none.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // For files the test itself opens. The command lines use bare names instead, because velmorin
    // is run for this folder, and its messages repeat the name it was given.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The exit status of velmorin with `args`; its messages in err_.
    int Velmorin(const std::string& args) {
        const testsupport::Outcome r = testsupport::RunVelmorin(dir_.string(), args);
        // Replaced by each run, so a message has to be looked at before the next command.
        err_ = r.err;
        return r.exit;
    }

    // A picture written as PNG, then as OUT by `velmorin encode` with `options`.
    void Encode(const host::RgbPicture& picture, const std::string& out, const std::string& options = "") {
        std::FILE* png = std::fopen(Path("in.png").c_str(), "wb");
        ASSERT_NE(png, nullptr);
        std::string error;
        ASSERT_TRUE(host::WritePng(png, picture, error)) << error;
        // Closed before velmorin starts, because part of the PNG may still be in the stream's
        // buffer until then.
        std::fclose(png);
        ASSERT_EQ(Velmorin("encode in.png " + out + " --force " + options), 0) << err_;
    }

    host::RgbPicture ReadThumbnail(const std::string& name) {
        host::RgbPicture p;
        std::string error;
        // An EXPECT, since ASSERT returns without a value and can't be used in a function that
        // returns a picture. After a failed read the caller goes on with whatever p holds.
        EXPECT_TRUE(host::ReadPng(Path(name), p, error)) << error;
        return p;
    }

    fs::path dir_;
    std::string err_;
};

TEST_F(Thumbnail, ShrinksEveryKindOfPictureToFitTheSize) {
    // 40 x 20 at size 10 becomes 10 x 5, so each output pixel covers 4 x 4 squares, eight of them
    // white.
    const host::RgbPicture board = Checkerboard(40, 20);
    struct Row {
        const char* file;
        const char* options;
    } rows[] = {{"P.AMP", ""},           {"P.CMP", "--depth 8"},        {"P.BMP", "--format cp2 --depth 16"},
                {"P.CP2", "--compress"}, {"P.GMP", ""},                 {"Z.CP2", "--szdd --depth 8 --compress"}};
    for (const Row& r : rows) {
        Encode(board, r.file, r.options);
        // Each round writes the same t.png, so it is read and checked before the next kind is
        // encoded.
        ASSERT_EQ(Velmorin(std::string("thumbnail -s 10 ") + r.file + " t.png"), 0) << r.file << ": " << err_;
        const host::RgbPicture t = ReadThumbnail("t.png");
        EXPECT_EQ(t.width, 10) << r.file;
        EXPECT_EQ(t.height, 5) << r.file;
        // 4 x 4 squares of black and white in every output pixel: grey, at 16 bits within 5-bit steps.
        for (uint8_t v : t.rgb) EXPECT_NEAR(v, 128, 4) << r.file;
    }
}

TEST_F(Thumbnail, AnArchiveGivesItsFirstPicture) {
    // The two pictures differ in width and in colour, so the result tells which one was taken: 2
    // black pixels or 3 white ones.
    Encode(Gray(2, 1, {0, 0}), "DARK.CP2");
    Encode(Gray(3, 1, {255, 255, 255}), "LIGHT.CP2");
    const Bytes dark = testsupport::ReadBytes(Path("DARK.CP2")), light = testsupport::ReadBytes(Path("LIGHT.CP2"));
    // The text entry comes first, so the thumbnailer has to pass over an entry that is no picture.
    const std::vector<writers::ArchiveEntry> entries = {
        {"README.TXT", Bytes{'h', 'i'}, false}, {"DARK.CP2", dark, false}, {"LIGHT.CP2", light, false}};
    // The CLA archive is wrapped in SZDD and the CPA archive is plain, so one loop covers both
    // ways of reading.
    testsupport::WriteBytes(Path("A.CLA"), writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cla, entries)));
    testsupport::WriteBytes(Path("A.CPA"), writers::WriteArchive(writers::ArchiveFlavor::Cpa, entries));
    for (const char* archive : {"A.CLA", "A.CPA"}) {
        ASSERT_EQ(Velmorin(std::string("thumbnail ") + archive + " t.png"), 0) << err_;
        const host::RgbPicture t = ReadThumbnail("t.png");
        EXPECT_EQ(t.width, 2) << archive;
        // Two black pixels of three bytes each. Without -s the default size applies, and a picture
        // this small is not enlarged.
        EXPECT_EQ(t.rgb, std::vector<uint8_t>(6, 0)) << archive;
    }
}

// A CP2 header and nothing behind it.
Bytes Cp2Header(int32_t width, int32_t height) {
    Bytes b = {'C', 'P', '2', 0};
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const int32_t rowLength = ((width * 3 + 3) / 4) * 4;
    // Seven 32-bit fields, lowest byte first, make a header of 32 bytes with the magic. The value
    // is made unsigned before the shift, so a negative row length is written in two's complement:
    // -16 becomes F0 FF FF FF.
    for (int32_t v : {width, height, 24, -rowLength, 0, 0, 0})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return b;
}

TEST_F(Thumbnail, RefusesWhatItShouldNotDecode) {
    // 400,000,000 pixels divided by 1,048,576 give the 381 Mpixel of the message: a Mpixel is
    // counted as 2^20 here.
    testsupport::WriteBytes(Path("HUGE.CP2"), Cp2Header(20000, 20000));
    testsupport::WriteBytes(Path("EMPTY.CP2"), Cp2Header(0, 5));
    // A complete picture of 200 pixels, far below the default limit; only the row with
    // --max-pixels 100 refuses it.
    testsupport::WriteBytes(Path("BIG.CP2"), writers::WriteCp2(writers::PatternPicture(20, 10, 24, 3)));
    // The same header inside an archive: the message then names the archive first and the entry
    // after it.
    testsupport::WriteBytes(Path("HUGE.CLA"), writers::WriteArchive(writers::ArchiveFlavor::Cla,
                                                                    {{"HUGE.CP2", Cp2Header(20000, 20000), false}}));
    testsupport::WriteBytes(Path("TEXT.CLA"), writers::WriteArchive(writers::ArchiveFlavor::Cla,
                                                                    {{"A.TXT", Bytes{'a'}, false}}));
    testsupport::WriteBytes(Path("NOTE.TXT"), Bytes{'h', 'i'});
    // A header claiming 100,000 slots: listed, that would be a 43 MB block before the first
    // picture is looked at. Refused from the header, so the slots need not be there.
    Bytes crowded = writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"A.TXT", Bytes{'a'}, false}});
    // The number of slots is at offset 4. Offset 8 gets the length of the 32-byte header and
    // 100000 slots of 32 bytes, so that the two fields agree.
    writers::PutLe32(crowded, 4, 100000);
    writers::PutLe32(crowded, 8, 100001 * 32);
    testsupport::WriteBytes(Path("MANY.CLA"), crowded);
    // The claim is now inside an SZDD stream, so it must be found after expanding and give the
    // same words.
    testsupport::WriteBytes(Path("MANYZ.CLA"), writers::WriteSzdd(crowded));
    // 64 slots that each claim 256 MiB, in 2,080 bytes: each entry is looked at by its head.
    std::vector<writers::ArchiveEntry> many;
    for (int i = 0; i < 64; ++i) many.push_back({"E" + std::to_string(i) + ".BIN", Bytes{1}, false});
    Bytes claims = writers::WriteArchive(writers::ArchiveFlavor::Cla, many);
    // Slots of 32 bytes follow a 32-byte header, and the size is at offset 20 of a slot, so slot 1
    // has it at 32 + 32 + 20 = 84. Only the claim changes: each entry still has its one byte of
    // data.
    for (uint32_t slot = 0; slot < 64; ++slot) writers::PutLe32(claims, 32 + 32 * slot + 20, 256u << 20);
    testsupport::WriteBytes(Path("CLAIMS.CLA"), claims);
    testsupport::WriteBytes(Path("CLAIMSZ.CLA"), writers::WriteSzdd(claims));
    // The limits are the host core's, worded as it words them for every front end.
    struct Row {
        const char* args;
        int exit;
        const char* message;
    } rows[] = {
        {"HUGE.CP2 t.png", 1, "velmorin: HUGE.CP2: 20000 x 20000 is 381 Mpixel, above the limit of 32 Mpixel; no thumbnail\n"},
        {"HUGE.CLA t.png", 1,
         "velmorin: HUGE.CLA: HUGE.CP2: 20000 x 20000 is 381 Mpixel, above the limit of 32 Mpixel; no thumbnail\n"},
        {"MANY.CLA t.png", 1, "velmorin: MANY.CLA: the archive claims 100000 entries, above the limit of 65536; no thumbnail\n"},
        {"MANYZ.CLA t.png", 1, "velmorin: MANYZ.CLA: the archive claims 100000 entries, above the limit of 65536; no thumbnail\n"},
        {"CLAIMS.CLA t.png", 1, "velmorin: CLAIMS.CLA: no picture among the first 64 entries of the archive; no thumbnail\n"},
        {"CLAIMSZ.CLA t.png", 1, "velmorin: CLAIMSZ.CLA: no picture among the first 64 entries of the archive; no thumbnail\n"},
        {"EMPTY.CP2 t.png", 1, "velmorin: EMPTY.CP2: the picture has no pixels (0 x 5); no thumbnail\n"},
        {"TEXT.CLA t.png", 1, "velmorin: TEXT.CLA: no picture among the first 1 entry of the archive; no thumbnail\n"},
        {"NOTE.TXT t.png", 1, "velmorin: NOTE.TXT: not a picture or an archive of ours; no thumbnail\n"},
        {"--max-pixels 100 BIG.CP2 t.png", 1, "velmorin: BIG.CP2: 20 x 10 is 200 pixels, above the limit of 100 pixels; no thumbnail\n"},
        {"-s 0 NOTE.TXT t.png", 2, "--size"},
        {"-s 4097 NOTE.TXT t.png", 2, "--size"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Velmorin(std::string("thumbnail ") + r.args), r.exit) << r.args << ": " << err_;
        // A search, not a comparison, so the option rows need only name --size while the others
        // give their whole line.
        EXPECT_NE(err_.find(r.message), std::string::npos) << r.args << ": " << err_;
        // A refusal must leave no output behind. The rows share one folder, so a file written by
        // one would fail the later ones too.
        EXPECT_FALSE(fs::exists(Path("t.png"))) << r.args;
    }
}

}  // namespace
