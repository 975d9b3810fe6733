// The velmorin CLI end to end, natively and as velmorin.exe over the real DLLs under Wine: the
// built program on fixtures made by our writers and by mscompress, in a fresh folder per test;
// messages, exit codes and the files written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ImageFiles.h"
#include "PictureWriter.h"
#include "RunVelmorin.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

using testsupport::Outcome;

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(testsupport::TempDir()) / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const Bytes& bytes) const { testsupport::WriteBytes(Path(name), bytes); }
    Bytes Read(const std::string& name) const { return testsupport::ReadBytes(Path(name)); }

    // Runs velmorin with `args` in the test's folder.
    Outcome Velmorin(const std::string& args) const { return testsupport::RunVelmorin(dir_.string(), args); }

    fs::path dir_;
};

Bytes PictureFile(int32_t depth) { return writers::WriteCp2(writers::PatternPicture(6, 4, depth, 11)); }

std::vector<writers::ArchiveEntry> SampleEntries() {
    return {{"A.CP2", PictureFile(8), false},
            {"B.CMP", writers::WriteCmp(writers::PatternPicture(7, 3, 24, 12)), false},
            {"README.TXT", Bytes{'h', 'i', '\n'}, false}};
}

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(Cli, InfoNamesThePluginAndWhatTheFileHolds) {
    Write("P.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries()));
    Write("Z.CLA", writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries())));
    Write("A.CP2", PictureFile(16));
    Write("G.GMP", writers::WriteSzdd(writers::WriteCmp(writers::PatternPicture(7, 3, 24, 12))));
    const Outcome r = Velmorin("info P.CLA Z.CLA A.CP2 G.GMP");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("P.CLA: CLA archive, 3 entries (archplug)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Z.CLA: CLA archive in an SZDD container, 3 entries (archplug)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A.CP2: CP2 picture, 6 x 4, 16-bit (pictplug)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("G.GMP: GMP picture (CMP in an SZDD container), 7 x 3, 24-bit (pictplug)"), std::string::npos)
        << r.out;
}

TEST_F(Cli, ListShowsEveryEntryAsTableAndJson) {
    Write("P.CPA", writers::WriteArchive(writers::ArchiveFlavor::Cpa, SampleEntries()));
    Outcome r = Velmorin("list P.CPA");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("        3        96  README.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 files"), std::string::npos) << r.out;
    r = Velmorin("list --json P.CPA");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("{\"name\": \"README.TXT\", \"size\": 3, \"position\": 96}"), std::string::npos) << r.out;
}

TEST_F(Cli, ExtractWritesInsideTheFolderAndReplacesOnlyWithForce) {
    const auto entries = SampleEntries();
    Write("Z.CLA", writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cla, entries)));
    Outcome r = Velmorin("extract Z.CLA -C out");
    ASSERT_EQ(r.exit, 0) << r.err;
    for (const auto& e : entries) EXPECT_EQ(Read("out/" + e.name), e.data) << e.name;

    r = Velmorin("extract Z.CLA readme.txt -i -C out");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "velmorin: out/README.TXT: exists (use --force to replace it)\n");
    r = Velmorin("extract Z.CLA README.TXT -C out --force");
    EXPECT_EQ(r.exit, 0) << r.err;

    r = Velmorin("extract Z.CLA README.TXT -C -");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");

    r = Velmorin("extract Z.CLA NOPE.TXT");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "velmorin: Z.CLA: NOPE.TXT: no such entry (result 3)\n");
}

TEST_F(Cli, ConvertDecodesPicturesAndArchiveEntries) {
    const writers::StoredPicture picture = writers::PatternPicture(6, 4, 24, 5);
    Write("S.AMP", writers::WriteAmp(picture));
    Write("P.CLA", writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries())));
    Outcome r = Velmorin("convert S.AMP P.CLA -d png -j 3");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("converted: P.CLA: B.CMP -> png/B.png"), std::string::npos) << r.out;
    for (const char* name : {"S.png", "A.png", "B.png"}) EXPECT_TRUE(fs::exists(Path(std::string("png/") + name))) << name;
    EXPECT_FALSE(fs::exists(Path("png/README.png")));

    host::RgbPicture png;
    std::string error;
    ASSERT_TRUE(host::ReadPng(Path("png/S.png"), png, error)) << error;
    ASSERT_EQ(png.width, 6);
    ASSERT_EQ(png.height, 4);
    // Top-left pixel of the PNG is the first pixel of the last stored row (bottom-up), BGR.
    const uint8_t* stored = &picture.rows[3 * static_cast<size_t>(picture.rowLength)];
    EXPECT_EQ(Bytes(png.rgb.begin(), png.rgb.begin() + 3), (Bytes{stored[2], stored[1], stored[0]}));

    // --entry picks entries by name; a name the archive lacks is reported.
    r = Velmorin("convert P.CLA -e B.CMP -e NONE.CP2 -d only");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "velmorin: P.CLA: NONE.CP2: no such entry (result 3)\n");
    EXPECT_TRUE(fs::exists(Path("only/B.png")));
    EXPECT_FALSE(fs::exists(Path("only/A.png")));

    r = Velmorin("convert S.AMP --format bmp -o s.bmp");
    ASSERT_EQ(r.exit, 0) << r.err;
    const Bytes bmp = Read("s.bmp");
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp.size(), 14u + 40u + 4u * 20u);  // 6 pixels x 3 bytes = 18, padded to 20; 4 rows
}

TEST_F(Cli, EncodeAndPackMakeFilesThePluginsRead) {
    host::RgbPicture png{4, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 100, 50}};
    std::string error;
    std::FILE* f = std::fopen(Path("in.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(host::WritePng(f, png, error)) << error;
    std::fclose(f);

    struct Case {
        const char* args;
        const char* output;
    };
    const Case cases[] = {
        {"in.png A8.AMP --depth 8", "A8.AMP"},        {"in.png A24.AMP", "A24.AMP"},
        {"in.png C16.CMP --depth 16", "C16.CMP"},     {"in.png C24.CMP --depth 24", "C24.CMP"},
        {"in.png G8.GMP --depth 8", "G8.GMP"},        {"in.png P8.CP2 --depth 8 --compress", "P8.CP2"},
        {"in.png P24.CP2 --compress --szdd", "P24.CP2"}, {"in.png P16.BMP --format cp2 --depth 16", "P16.BMP"},
    };
    std::string files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Velmorin(std::string("encode ") + c.args);
        ASSERT_EQ(r.exit, 0) << r.err;
        const Outcome back = Velmorin(std::string("convert -f -o back.png ") + c.output);
        ASSERT_EQ(back.exit, 0) << back.err;
        host::RgbPicture decoded;
        ASSERT_TRUE(host::ReadPng(Path("back.png"), decoded, error)) << error;
        ASSERT_EQ(decoded.rgb.size(), png.rgb.size());
        // 8 bits keep these 8 colours exactly, 24 bits everything, 16 bits 5 bits a channel.
        for (size_t i = 0; i < png.rgb.size(); ++i) EXPECT_NEAR(decoded.rgb[i], png.rgb[i], 7) << i;
        if (std::string(c.args).find("--depth 16") == std::string::npos) {
            EXPECT_EQ(decoded.rgb, png.rgb);
        }
        files += std::string(" ") + c.output;
    }
    Outcome r = Velmorin("pack ALL.CLA --szdd" + files);
    ASSERT_EQ(r.exit, 0) << r.err;
    r = Velmorin("list ALL.CLA");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("8 files"), std::string::npos) << r.out;
    r = Velmorin("pack ALL.CPA --szdd A8.AMP");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "velmorin: ALL.CPA: only a CLA archive can be stored in an SZDD container\n");
}

TEST_F(Cli, EightBitsKeepAPictureOfManyColoursClose) {
    host::RgbPicture png{64, 64, {}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            png.rgb.insert(png.rgb.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                                           static_cast<uint8_t>((x + y) * 2)});  // 4096 colours
    std::string error;
    std::FILE* f = std::fopen(Path("many.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(host::WritePng(f, png, error)) << error;
    std::fclose(f);
    ASSERT_EQ(Velmorin("encode many.png M.CMP --depth 8").exit, 0);
    ASSERT_EQ(Velmorin("convert M.CMP -o back.png").exit, 0);
    host::RgbPicture back;
    ASSERT_TRUE(host::ReadPng(Path("back.png"), back, error)) << error;
    ASSERT_EQ(back.rgb.size(), png.rgb.size());
    double total = 0;
    for (size_t i = 0; i < png.rgb.size(); ++i) total += std::abs(back.rgb[i] - png.rgb[i]);
    EXPECT_LT(total / static_cast<double>(png.rgb.size()), 6.0) << "mean error per channel";
}

TEST_F(Cli, FilesMadeByMscompressWorkLikeOurs) {
#if defined(_WIN32)
    GTEST_SKIP() << "mscompress is a Linux program that a test under Wine cannot start; the native run covers this";
#endif
    if (!HaveTool("mscompress")) GTEST_SKIP() << "mscompress is not installed";
    const auto entries = SampleEntries();
    Write("M.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, entries));
    Write("G.CMP", writers::WriteCmp(writers::PatternPicture(7, 3, 8, 4)));
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && mscompress M.CLA G.CMP >/dev/null 2>&1").c_str()), 0);
    Outcome r = Velmorin("info M.CLA_ G.CMP_");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("M.CLA_: CLA archive in an SZDD container, 3 entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("G.CMP_: GMP picture"), std::string::npos) << r.out;
    r = Velmorin("extract M.CLA_ -C x");
    EXPECT_EQ(r.exit, 0) << r.err;
    for (const auto& e : entries) EXPECT_EQ(Read("x/" + e.name), e.data) << e.name;
    r = Velmorin("convert M.CLA_ G.CMP_ -d png");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("png/G.png")));
    EXPECT_TRUE(fs::exists(Path("png/A.png")));
}

TEST_F(Cli, PluginsAreCheckedForTheirKind) {
    // The picture module under the archive module's name: loaded, but refused for its tag.
    fs::create_directories(Path("swapped"));
    const std::string picture = ModuleFileName("pictplug"), archive = ModuleFileName("archplug");
    fs::copy_file(fs::path(ProgramDirectory()) / picture, Path("swapped/" + archive));
    fs::copy_file(fs::path(ProgramDirectory()) / picture, Path("swapped/" + picture));
    Write("A.CP2", PictureFile(8));
    Outcome r = Velmorin("--plugins swapped info A.CP2");
    EXPECT_EQ(r.exit, 3);
    EXPECT_NE(r.err.find("swapped/" + archive + ": kind tag \"00IN\", expected \"00AM\""), std::string::npos) << r.err;
    r = Velmorin("--plugins " + ProgramDirectory() + " info A.CP2");
    EXPECT_EQ(r.exit, 0) << r.err;
}

TEST_F(Cli, BadInputGivesOneLineNamingTheFileAndTheResult) {
    Write("notes.txt", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    Bytes damaged = writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries());
    writers::PutLe32(damaged, 8, 1000);  // the data area no longer follows the directory
    Write("DAMAGED.CLA", damaged);
    Write("EVIL.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"../ESCAPE", Bytes{1}, false},
                                                                          {"/tmp/ABS", Bytes{2}, false},
                                                                          {"C:X", Bytes{3}, false},
                                                                          {"..", Bytes{4}, false},
                                                                          {"OK.TXT", Bytes{5}, false}}));
    // Archives cut off inside their last entry: GetFile still succeeds (with a zero tail).
    const Bytes plain = writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"FIRST.TXT", Bytes(10, 'a'), false},
                                                                           {"LAST.BIN", Bytes(4000, 'b'), false}});
    Write("CUT.CLA", Bytes(plain.begin(), plain.end() - 100));
    const Bytes packed = writers::WriteSzdd(plain);
    Write("CUTZ.CLA", Bytes(packed.begin(), packed.end() - 10));
    struct Case {
        const char* args;
        int exit;
        std::string err;
    };
    const Case cases[] = {
        {"extract CUT.CLA -C cut", 1,
         "velmorin: CUT.CLA: LAST.BIN: the archive ends before this entry does; its missing bytes were written as zeros\n"},
        {"extract CUTZ.CLA -C cutz", 1,
         "velmorin: CUTZ.CLA: LAST.BIN: the archive ends before this entry does; its missing bytes were written as zeros\n"},
        {"info notes.txt", 1, "velmorin: notes.txt: not read by archplug or pictplug: unknown format (result 2)\n"},
        {"list notes.txt", 1, "velmorin: notes.txt: unknown format (result 2)\n"},
        {"convert notes.txt", 1,
         "velmorin: notes.txt: not a picture or an archive of ours: unknown format (result 2)\n"},
        {"list DAMAGED.CLA", 1, "velmorin: DAMAGED.CLA: unknown format (result 2)\n"},
        {"extract DAMAGED.CLA -C out", 1, "velmorin: DAMAGED.CLA: unknown format (result 2)\n"},
        {"list MISSING.CLA", 1, "velmorin: MISSING.CLA: cannot open: No such file or directory\n"},
        {"info MISSING.CP2", 1, "velmorin: MISSING.CP2: cannot open: No such file or directory\n"},
        {"extract EVIL.CLA -C out", 1,
         "velmorin: EVIL.CLA: ../ESCAPE: unsafe entry name (it would leave the folder); not extracted\n"
         "velmorin: EVIL.CLA: /tmp/ABS: unsafe entry name (it would leave the folder); not extracted\n"
         "velmorin: EVIL.CLA: C:X: unsafe entry name (it would leave the folder); not extracted\n"
         "velmorin: EVIL.CLA: ..: unsafe entry name (it would leave the folder); not extracted\n"},
        {"--plugins /nonexistent list EVIL.CLA", 3, ""},
        {"convert notes.txt EVIL.CLA -o one.png", 1, ""},
        {"frobnicate", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Velmorin(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(Read("cut/FIRST.TXT"), Bytes(10, 'a'));
    EXPECT_EQ(Read("cutz/FIRST.TXT"), Bytes(10, 'a'));
    // The safe entry came out; nothing was written outside the folder.
    EXPECT_EQ(Read("out/OK.TXT"), Bytes{5});
    EXPECT_FALSE(fs::exists(Path("ESCAPE")));
    EXPECT_FALSE(fs::exists("/tmp/ABS"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 1);
}

}  // namespace
