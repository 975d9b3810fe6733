// Our writers against the plug-ins, through the host's PluginSet: every picture format,
// depth and compression decodes to the pixels that were written (from a file and from
// memory), and every packed archive lists and extracts to the files that went in. Built
// natively and for Win32, where it drives the real .SPI modules under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ExpectedDib.h"
#include "PictureWriter.h"
#include "PluginSet.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using writers::StoredPicture;

// The set is loaded on the first call and then shared by every test in this program, so a test
// must not leave it changed for the next.
host::PluginSet& Plugins() {
    static host::PluginSet plugins = [] {
        host::PluginSet p;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda must
        // return the set. A failed load is therefore recorded in the test that called first, and
        // the set is handed out all the same.
        EXPECT_TRUE(p.Load(ProgramDirectory())) << p.Error();
        return p;
    }();
    return plugins;
}

struct PictureCase {
    const char* name;
    int32_t depth;
    // Turns a picture of the depth above into the bytes of a whole file. The depth is in bits per
    // pixel and is also what DescribePicture must report for that file.
    std::function<Bytes(const StoredPicture&)> write;
};

const std::vector<PictureCase>& PictureCases() {
    using writers::PixelBlock;
    // The writers that use this capture it by copy: the table below is static and outlives this
    // local, so a capture by reference would dangle after the first call.
    auto szdd = [](Bytes b) { return writers::WriteSzdd(b); };
    static const std::vector<PictureCase> cases = {
        {"AMP 8", 8, [](const StoredPicture& p) { return writers::WriteAmp(p); }},
        {"AMP 24", 24, [](const StoredPicture& p) { return writers::WriteAmp(p); }},
        {"CMP 8", 8, [](const StoredPicture& p) { return writers::WriteCmp(p); }},
        {"CMP 16", 16, [](const StoredPicture& p) { return writers::WriteCmp(p); }},
        {"CMP 24", 24, [](const StoredPicture& p) { return writers::WriteCmp(p); }},
        {"GMP 8", 8, [=](const StoredPicture& p) { return szdd(writers::WriteCmp(p)); }},
        {"GMP 16", 16, [=](const StoredPicture& p) { return szdd(writers::WriteCmp(p)); }},
        {"GMP 24", 24, [=](const StoredPicture& p) { return szdd(writers::WriteCmp(p)); }},
        {"CP2 8", 8, [](const StoredPicture& p) { return writers::WriteCp2(p); }},
        {"CP2 16", 16, [](const StoredPicture& p) { return writers::WriteCp2(p); }},
        {"CP2 24", 24, [](const StoredPicture& p) { return writers::WriteCp2(p); }},
        {"CP2 8 packed", 8, [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); }},
        {"CP2 16 packed", 16, [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); }},
        {"CP2 24 packed", 24, [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); }},
        {"CP2 in SZDD 8", 8, [=](const StoredPicture& p) { return szdd(writers::WriteCp2(p)); }},
        {"CP2 in SZDD 24 packed", 24,
         [=](const StoredPicture& p) { return szdd(writers::WriteCp2(p, PixelBlock::Compressed)); }},
    };
    return cases;
}

// A picture with repeats (so the pixel codec has something to pack) and noise.
StoredPicture TestPicture(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
    StoredPicture p = writers::PatternPicture(width, height, depth, seed, 256);
    // Only the pixel bytes of a row are copied, 15 for 5 pixels of 24 bits, while rows start
    // rowLength bytes apart; whatever lies between the two keeps its value.
    const size_t pixelBytes = static_cast<size_t>(width * depth / 8);
    // Row 1 takes row 0, row 3 takes row 2 and so on, so the even rows keep their own pixels. With
    // a height of 3 the last row stays unpaired, and with a height of 1 nothing is copied.
    for (int32_t r = 1; r < height; r += 2)  // every other row repeats the one below it
        std::copy_n(&p.rows[static_cast<size_t>(r - 1) * static_cast<size_t>(p.rowLength)], pixelBytes,
                    &p.rows[static_cast<size_t>(r) * static_cast<size_t>(p.rowLength)]);
    return p;
}

// Each case goes through the same steps at three sizes: write the file, identify it from memory,
// describe it from disk, then decode it both ways and compare the pixels as RGB, which lets one
// comparison serve all depths.
TEST(RoundTrip, EveryPictureFormatDecodesToItsPixels) {
    const uint32_t seed = 7;
    std::printf("seed %u\n", seed);
    for (const PictureCase& c : PictureCases()) {
        // Width 3 at least: a CMP tells its depth from the row length alone, and at widths 1
        // and 2 the rows of 16 or 24 bits are as long as those of 8 bits.
        for (const auto& [w, h] : {std::pair{3, 1}, std::pair{5, 3}, std::pair{37, 20}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            const StoredPicture picture = TestPicture(w, h, c.depth, seed);
            const Bytes file = c.write(picture);
            const std::string path = testsupport::TempPath("picture.bin");
            testsupport::WriteBytes(path, file);
            const auto before = testsupport::CurrentResources();

            EXPECT_EQ(Plugins().Identify(file.data(), file.size()), host::PluginKind::Picture);
            host::PictureDescription d;
            ASSERT_EQ(Plugins().DescribePicture(path, d), RESULT_OK);
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
            EXPECT_EQ(d.colorDepth, c.depth);

            // Starting at -1 makes the checks below fail if the callback is never called, since
            // every height here is at least 1.
            int32_t lastNum = -1, lastDenom = -1;
            host::Dib fromFile, fromMemory;
            ASSERT_EQ(Plugins().DecodePicture(path, fromFile,
                                              [&](int32_t num, int32_t denom) {
                                                  lastNum = num, lastDenom = denom;
                                                  // True lets the decoding go on; false would end it
                                                  // with RESULT_ABORTED, as the next test shows.
                                                  return true;
                                              }),
                      RESULT_OK);
            // Progress is counted in rows, and the last report must say that all are done: 20 of
            // 20 for the 37x20 picture.
            EXPECT_EQ(lastNum, h);
            EXPECT_EQ(lastDenom, h);
            // This overload takes the file's bytes instead of a path, and the null callback also
            // covers decoding without progress reports.
            ASSERT_EQ(Plugins().DecodePicture(file, fromMemory, nullptr), RESULT_OK);
            Bytes rgbFile, rgbMemory;
            ASSERT_TRUE(fromFile.ToRgb(rgbFile));
            ASSERT_TRUE(fromMemory.ToRgb(rgbMemory));
            // The expected pixels come from the picture that was written, not from a decoder. The
            // memory result is then held against the file result, so both are tied to the same
            // source.
            EXPECT_EQ(rgbFile, expected::TopDownRgb(picture));
            EXPECT_EQ(rgbMemory, rgbFile);
            EXPECT_NOTHING_LEAKED(before);
        }
    }
}

// The callback agrees twice and refuses on its third call. The picture has 8 rows, so the refusal
// comes before the end, and a count of exactly 3 shows that the callback is not called again
// afterwards.
TEST(RoundTrip, AStopFromTheProgressCallbackAborts) {
    const Bytes file = writers::WriteCp2(TestPicture(8, 8, 24, 3));
    host::Dib dib;
    int calls = 0;
    const auto before = testsupport::CurrentResources();
    EXPECT_EQ(Plugins().DecodePicture(file, dib, [&](int32_t, int32_t) { return ++calls < 3; }), RESULT_ABORTED);
    EXPECT_EQ(calls, 3);
    EXPECT_NOTHING_LEAKED(before);
}

struct ArchiveCase {
    const char* name;
    writers::ArchiveFlavor flavor;
    // When set, the finished archive is wrapped as a whole; its entries are not compressed one by
    // one.
    bool szdd;
};

// Five entries go in, one of them a removed slot, and the archive must list the other four in
// order, hand back their bytes by position and find one by name. The same expectations hold for
// the wrapped archive, so its positions are those of the archive inside and not offsets into the
// compressed file.
TEST(RoundTrip, PackedArchivesListAndExtractToTheirFiles) {
    const std::vector<writers::ArchiveEntry> entries = {
        {"PICTURE.CP2", writers::WriteCp2(TestPicture(9, 4, 8, 1)), false},
        {"GONE.TXT", Bytes(10, 'g'), true},  // an empty slot keeps its number
        {"NOTES.TXT", Bytes{'h', 'e', 'l', 'l', 'o'}, false},
        {"SIXTEEN_BYTES.XY", Bytes(5000, 0x20), false},
        {"ONE", Bytes{0x00}, false},
    };
    for (const ArchiveCase& c : {ArchiveCase{"CLA", writers::ArchiveFlavor::Cla, false},
                                 ArchiveCase{"CPA", writers::ArchiveFlavor::Cpa, false},
                                 ArchiveCase{"CLA in SZDD", writers::ArchiveFlavor::Cla, true}}) {
        SCOPED_TRACE(c.name);
        Bytes archive = writers::WriteArchive(c.flavor, entries);
        if (c.szdd) archive = writers::WriteSzdd(archive);
        const std::string path = testsupport::TempPath("archive.bin");
        testsupport::WriteBytes(path, archive);
        const auto before = testsupport::CurrentResources();

        EXPECT_EQ(Plugins().Identify(archive.data(), archive.size()), host::PluginKind::Archive);
        std::vector<host::ArchiveEntryInfo> listed;
        ASSERT_EQ(Plugins().ListArchive(path, listed), RESULT_OK);
        // GONE.TXT must not be listed. This has to stop the test on failure, because a longer list
        // would make the loop below read past the ends of its two four-element arrays.
        ASSERT_EQ(listed.size(), 4u);
        // Slots are 32 bytes apart and the first is at 32, so entry n has position 32 * (n + 1).
        // The removed entry 1 still occupies 64, which is why the list goes from 32 straight to
        // 96.
        const uint32_t positions[] = {32, 96, 128, 160};
        // Maps each listed item to its index in entries, stepping over the removed entry 1.
        const size_t inputs[] = {0, 2, 3, 4};
        for (size_t i = 0; i < listed.size(); ++i) {
            const writers::ArchiveEntry& in = entries[inputs[i]];
            EXPECT_EQ(listed[i].name, in.name);
            EXPECT_EQ(listed[i].size, in.data.size());
            EXPECT_EQ(listed[i].position, positions[i]);
            Bytes data;
            // The position from the listing is what selects the entry here, so a wrong one would
            // bring back another file's data or an error.
            ASSERT_EQ(Plugins().ExtractEntry(path, listed[i].position, data), RESULT_OK);
            EXPECT_EQ(data, in.data) << in.name;
        }
        host::ArchiveEntryInfo found;
        // The stored name is NOTES.TXT, so the lower-case name matches only when the third
        // argument asks for case to be ignored. With false the same search finds nothing, which is
        // reported as RESULT_BROKEN_DATA.
        EXPECT_EQ(Plugins().FindEntry(path, "notes.txt", true, found), RESULT_OK);
        EXPECT_EQ(found.position, 96u);
        EXPECT_EQ(Plugins().FindEntry(path, "notes.txt", false, found), RESULT_BROKEN_DATA);
        EXPECT_NOTHING_LEAKED(before);
    }
}

}  // namespace
