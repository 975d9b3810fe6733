// The velmorin CLI end to end, natively and as velmorin.exe over the real DLLs under Wine: the
// built program on fixtures made by our writers and by mscompress, in a fresh folder per test;
// messages, exit codes and the files written.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

    // Runs velmorin with `args` in the test's folder (velmorin.exe through cmd.exe under Wine).
    Outcome Velmorin(const std::string& args) const { return testsupport::RunVelmorin(dir_.string(), args); }

#if !defined(_WIN32)
    static std::string Program() { return ProgramDirectory() + "/velmorin"; }

    // Runs a shell command in the test's folder.
    Outcome Shell(const std::string& line) const {
        const std::string command = "cd '" + dir_.string() + "' && { " + line + "; } >.out 2>.err";
        const int status = std::system(command.c_str());
        Outcome r;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const Bytes out = Read(".out"), err = Read(".err");
        r.out.assign(out.begin(), out.end());
        r.err.assign(err.begin(), err.end());
        return r;
    }
#endif

    fs::path dir_;
};

Bytes PictureFile(int32_t depth) { return writers::WriteCp2(writers::PatternPicture(6, 4, depth, 11)); }

std::vector<writers::ArchiveEntry> SampleEntries() {
    return {{"A.CP2", PictureFile(8), false},
            {"B.CMP", writers::WriteCmp(writers::PatternPicture(7, 3, 24, 12)), false},
            {"README.TXT", Bytes{'h', 'i', '\n'}, false}};
}

[[maybe_unused]] bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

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
    // Replaced whole, by the entry's bytes, with nothing else left in the folder.
    Write("out/README.TXT", Bytes(5000, 'x'));
    r = Velmorin("extract Z.CLA README.TXT -C out --force");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Read("out/README.TXT"), entries[2].data);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator())), entries.size());

    r = Velmorin("extract Z.CLA README.TXT -C -");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");

    r = Velmorin("extract Z.CLA NOPE.TXT");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "velmorin: Z.CLA: NOPE.TXT: no such entry (result 3)\n");
}

// velmorin and velmorin.exe write a picture as the same PNG bytes: one writer over zlib on both,
// its bands chosen by the picture alone. The digests are those of the Linux build's files; the
// 24-bit picture is large enough for three bands.
TEST_F(Cli, ConvertWritesTheSamePngBytesOnEverySystem) {
    struct Case {
        const char* file;
        int32_t width, height, depth;
        size_t size;
        uint64_t digest;  // FNV-1a of the PNG's bytes
    };
    const Case cases[] = {{"W24.CP2", 640, 1500, 24, 2882076, 0x6d2eca199410dbc1ull},
                          {"W8.CP2", 33, 7, 8, 794, 0x572b21d31dfb07ebull}};
    for (const Case& c : cases) {
        Write(c.file, writers::WriteCp2(writers::PatternPicture(c.width, c.height, c.depth, 21)));
        const Outcome r = Velmorin(std::string("convert -q -f -o out.png ") + c.file);
        ASSERT_EQ(r.exit, 0) << r.err;
        const Bytes png = Read("out.png");
        uint64_t digest = 0xCBF29CE484222325ull;
        for (uint8_t b : png) digest = (digest ^ b) * 0x100000001B3ull;
        EXPECT_EQ(png.size(), c.size) << c.file;
        EXPECT_EQ(digest, c.digest) << c.file << std::hex << " digest 0x" << digest;
    }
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
#else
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
#endif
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
    // An SZDD picture claiming more than a 32-bit process is ever given: no memory, as GetPicture says.
    Bytes huge = writers::WriteSzdd(writers::WriteCmp(writers::PatternPicture(7, 3, 24, 12)));
    writers::PutLe32(huge, 10, 0xFFFFFFFFu);
    Write("HUGE.GMP", huge);
    struct Case {
        const char* args;
        int exit;
        std::string err;
    };
    const Case cases[] = {
        {"convert HUGE.GMP -o huge.png -q", 1,
         "velmorin: HUGE.GMP: its SZDD header claims 4294967295 expanded bytes, more than a 32-bit plug-in can be "
         "given: out of memory (result 4)\n"},
        {"extract CUT.CLA -C cut", 1,
         "velmorin: CUT.CLA: LAST.BIN: cut short: the archive holds 3900 of its 4000 bytes; not extracted (--partial "
         "writes it with a zero tail)\n"},
        {"extract CUTZ.CLA -C cutz", 1,
         "velmorin: CUTZ.CLA: LAST.BIN: cut short: the archive holds 3910 of its 4000 bytes; not extracted (--partial "
         "writes it with a zero tail)\n"},
        {"info notes.txt", 1, "velmorin: notes.txt: not read by archplug or pictplug: unknown format (result 2)\n"},
        {"list notes.txt", 1, "velmorin: notes.txt: not read by archplug or pictplug: unknown format (result 2)\n"},
        {"convert notes.txt", 1, "velmorin: notes.txt: not read by archplug or pictplug: unknown format (result 2)\n"},
        {"list DAMAGED.CLA", 1,
         "velmorin: DAMAGED.CLA: a damaged CLA archive (its header does not hold): unknown format (result 2)\n"},
        {"extract DAMAGED.CLA -C out", 1,
         "velmorin: DAMAGED.CLA: a damaged CLA archive (its header does not hold): unknown format (result 2)\n"},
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

// Names from an archive reach the terminal escaped, and files only where they stay names of
// files in the folder: never a control byte, on Windows never a device, and never two entries
// in one file unannounced.
TEST_F(Cli, HostileEntryNamesAreShownEscapedAndRefusedWithTheirReason) {
    Write("NAMES.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"\x1b]0;owned\x07", Bytes{1}, false},
                                                                           {"A\rB", Bytes{2}, false},
                                                                           {"CON", Bytes{3}, false},
                                                                           {"CONOUT$", Bytes{4}, false},
                                                                           {"nul.txt", Bytes{5}, false},
                                                                           {"trail.", Bytes{6}, false},
                                                                           {"trail", Bytes{7}, false},
                                                                           {"Pic.CP2", PictureFile(8), false},
                                                                           {"PIC.CP2", PictureFile(24), false}}));
#if defined(_WIN32)
    const std::string bs = "/";  // what velmorin.exe prints shows its backslashes as slashes here
#else
    const std::string bs = "\\";
#endif
    Outcome r = Velmorin("list NAMES.CLA");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("  " + bs + "033]0;owned" + bs + "a\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  A" + bs + "rB\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find_first_of("\x1b\x07\r"), std::string::npos);

    const std::string control =
        "velmorin: NAMES.CLA: " + bs + "033]0;owned" + bs + "a: unsafe entry name (it holds control characters); not "
        "extracted\nvelmorin: NAMES.CLA: A" + bs + "rB: unsafe entry name (it holds control characters); not extracted\n";
    r = Velmorin("extract NAMES.CLA -d x");
    EXPECT_EQ(r.exit, 1);
#if defined(_WIN32)
    EXPECT_EQ(r.err, control +
                         "velmorin: NAMES.CLA: CON: unsafe entry name (CON is a device on Windows); not extracted\n"
                         "velmorin: NAMES.CLA: CONOUT$: unsafe entry name (CONOUT$ is a device on Windows); not extracted\n"
                         "velmorin: NAMES.CLA: nul.txt: unsafe entry name (nul is a device on Windows); not extracted\n"
                         "velmorin: x/trail: the entry \"trail.\" already landed in this file (Windows drops trailing dots "
                         "and spaces, and does not tell case apart); not extracted\n"
                         "velmorin: x/PIC.CP2: the entry \"Pic.CP2\" already landed in this file (Windows drops trailing "
                         "dots and spaces, and does not tell case apart); not extracted\n");
    EXPECT_EQ(Read("x/trail"), Bytes{6});
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("x")), fs::directory_iterator()), 2);
    // --force replaces files of earlier runs, never the entry just written.
    r = Velmorin("extract NAMES.CLA -d x -f");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("x/trail: the entry \"trail.\" already landed"), std::string::npos) << r.err;
    EXPECT_EQ(Read("x/trail"), Bytes{6});
#else
    EXPECT_EQ(r.err, control);
    for (const char* name : {"CON", "CONOUT$", "nul.txt", "trail.", "trail", "Pic.CP2", "PIC.CP2"})
        EXPECT_TRUE(fs::is_regular_file(Path(std::string("x/") + name))) << name;
#endif
    // Converting: the same reasons, the same clashes, which the names it chooses avoid: on
    // Windows "Pic" and "PIC" are one stem, and then one whole name, so the later is numbered.
    r = Velmorin("convert NAMES.CLA -d c -q");
    EXPECT_EQ(r.exit, 0) << r.err;
#if defined(_WIN32)
    EXPECT_TRUE(fs::exists(Path("c/PIC.CP2-2.png")));
    EXPECT_TRUE(fs::exists(Path("c/Pic.CP2.png")));
#else
    EXPECT_TRUE(fs::exists(Path("c/Pic.png")));
    EXPECT_TRUE(fs::exists(Path("c/PIC.png")));
#endif

    // What extraction refuses, pack never stores.
    Write("F", Bytes{'f'});
    struct Row {
        std::string args, err;
    };
    const Row rows[] = {
        {"pack P.CLA ../evil=F", "velmorin: F: ../evil: unsafe entry name (it would leave the folder); not packed\n"},
        {"pack P.CLA C:x=F", "velmorin: F: C:x: unsafe entry name (it would leave the folder); not packed\n"},
        {"pack P.CLA ..=F", "velmorin: F: ..: unsafe entry name (it would leave the folder); not packed\n"},
#if defined(_WIN32)
        // Windows opens the device for "AUX.TXT=F" too: there it is the file's own name.
        {"pack P.CLA AUX.TXT=F", "velmorin: AUX.TXT=F: AUX.TXT=F: unsafe entry name (AUX is a device on Windows); not "
                                 "packed\n"},
#else
        {"pack P.CLA AUX.TXT=F", "velmorin: F: AUX.TXT: unsafe entry name (AUX is a device on Windows); not packed\n"},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        r = Velmorin(row.args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, row.err);
        EXPECT_FALSE(fs::exists(Path("P.CLA")));
    }
#if !defined(_WIN32)
    // File names are the system's bytes: UTF-8 goes into JSON as itself, other bytes as the
    // Latin-1 characters of their values; on the terminal, control bytes escaped.
    Write("\xC3\xA9t\xC3\xA9.CP2", PictureFile(8));
    Write("\xE9.CP2", PictureFile(8));
    Write("\x1b[2J.CP2", PictureFile(8));
    r = Velmorin("info --json \xC3\xA9t\xC3\xA9.CP2 \xE9.CP2");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("{\"file\": \"\xC3\xA9t\xC3\xA9.CP2\", "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"file\": \"\\u00e9.CP2\", "), std::string::npos) << r.out;
    r = Shell("'" + Program() + "' info \"$(printf '\\033[2J.CP2')\" missing\"$(printf '\\007')\"");
    EXPECT_EQ(r.out, "\\033[2J.CP2: CP2 picture, 6 x 4, 8-bit (pictplug)\n");
    EXPECT_EQ(r.err, "velmorin: missing\\a: cannot open: No such file or directory\n");

    // A file found under -r whose name holds a control byte.
    fs::create_directories(Path("tree"));
    Write("tree/ctl\x01", Bytes{1});
    r = Velmorin("pack P.CLA -r tree");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "velmorin: tree/ctl\\001: ctl\\001: unsafe entry name (it holds control characters); not packed\n");
    EXPECT_FALSE(fs::exists(Path("P.CLA")));
#endif
}

// A file whose name is UTF-8 text, written and checked through the wide calls on Windows
// (the test program's own code page is not UTF-8).
void WriteNamed(const fs::path& folder, const std::string& utf8, const Bytes& bytes) {
    std::ofstream out(folder / fs::u8path(utf8), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What users of each platform and of whole collections expect, one row each, run natively
// and as velmorin.exe under Wine: wildcards expanded where the shell leaves them (Windows),
// names outside any ANSI code page, one line end on both streams, default output names that
// never clash within a run, OUT.png as the last operand, output in the operands' order
// whatever -j does, -e on a picture file, and the wording of usage errors. Each row: the
// command, its exit status, what its stdout must hold (after "=": all of it), its whole
// stderr (after "~": a part), and the files it must make and must not.
TEST_F(Cli, FitsEachPlatformAndWholeCollections) {
    Write("A.CP2", PictureFile(8));
    Write("B.CP2", PictureFile(24));
    Write("T.AMP", writers::WriteAmp(writers::PatternPicture(5, 3, 24, 2)));
    Write("Z.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries()));
    // The sample set's clash: one stem in three formats, and one stem alone.
    const std::vector<writers::ArchiveEntry> gallery = {
        {"SUNSET.AMP", writers::WriteAmp(writers::PatternPicture(6, 4, 24, 1)), false},
        {"SUNSET.CMP", writers::WriteCmp(writers::PatternPicture(6, 4, 24, 2)), false},
        {"SUNSET.CP2", PictureFile(16), false},
        {"TILES.AMP", writers::WriteAmp(writers::PatternPicture(6, 4, 8, 3)), false},
        {"ONE", Bytes{1}, false}};
    Write("G.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, gallery));
    Write("H.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, gallery));
    const Bytes named = writers::WriteArchive(
        writers::ArchiveFlavor::Cla, {{"caf\xE9.CP2", PictureFile(8), false}, {"\xE6\x97\xA5\xE6\x9C\xAC.CP2", PictureFile(8), false}});
    Write("N.CLA", named);
    WriteNamed(dir_, "caf\xC3\xA9.CP2", PictureFile(8));
    WriteNamed(dir_, "\xE6\x97\xA5\xE6\x9C\xAC.CP2", PictureFile(24));
#if defined(_WIN32)
    // Windows reads an entry name that is not UTF-8 in the system's ANSI code page (Wine's
    // here: 1252), and leaves a pattern to the program.
    const std::string latin = "caf\xC3\xA9.CP2";
    const std::string noMatch = "velmorin: *.XYZ: no file matches\n";
#else
    const std::string latin = "caf\xE9.CP2";
    const std::string noMatch = "velmorin: *.XYZ: cannot open: No such file or directory\n";
#endif
    struct Row {
        std::string args;
        int exit;
        std::string out, err;
        std::vector<std::string> made, absent;
    };
    const Row rows[] = {
        // Wildcards: the files a pattern matches, in name order; entry patterns stay patterns.
        {"info *.CP2 \"*.XYZ\"", 1,
         "=A.CP2: CP2 picture, 6 x 4, 8-bit (pictplug)\nB.CP2: CP2 picture, 6 x 4, 24-bit (pictplug)\n"
         "caf\xC3\xA9.CP2: CP2 picture, 6 x 4, 8-bit (pictplug)\n"
         "\xE6\x97\xA5\xE6\x9C\xAC.CP2: CP2 picture, 6 x 4, 24-bit (pictplug)\n",
         noMatch, {}, {}},
        {"extract Z.CLA \"*.C?2\" -d pat", 0, "  extracted: pat/A.CP2 (1088 bytes)", "", {"pat/A.CP2"}, {"pat/B.CMP"}},
        {"convert ?.CP2 -d w -q", 0, "", "", {"w/A.png", "w/B.png"}, {}},
        // Names outside any ANSI code page, as arguments, output names and printed text.
        {"convert caf\xC3\xA9.CP2 \xE6\x97\xA5\xE6\x9C\xAC.CP2 -d u", 0,
         "  converted: caf\xC3\xA9.CP2 -> u/caf\xC3\xA9.png\n", "", {"u/caf\xC3\xA9.png", "u/\xE6\x97\xA5\xE6\x9C\xAC.png"},
         {}},
        {"extract N.CLA -d n", 0, "  extracted: n/\xE6\x97\xA5\xE6\x9C\xAC.CP2", "", {"n/" + latin, "n/\xE6\x97\xA5\xE6\x9C\xAC.CP2"},
         {}},
        {"list N.CLA", 0, "  " + latin + "\n", "", {}, {}},
        // Default names never clash within a run: the stem where it is the run's only one,
        // the whole name where stems meet, numbered where whole names meet; -k keeps names
        // that do not depend on the run, and refuses a clash with the way out.
        {"convert G.CLA -d g -j 4 -q", 0, "", "",
         {"g/SUNSET.AMP.png", "g/SUNSET.CMP.png", "g/SUNSET.CP2.png", "g/TILES.png"}, {"g/SUNSET.png"}},
        {"convert G.CLA H.CLA -d h -q", 0, "", "", {"h/SUNSET.AMP.png", "h/SUNSET.AMP-2.png", "h/TILES.AMP.png", "h/TILES.AMP-2.png"},
         {}},
        {"convert G.CLA H.CLA -d k -k -q -e TILES.AMP", 1, "",
         "velmorin: H.CLA: TILES.AMP: another picture of this run is converted to k/TILES.AMP.png; not converted "
         "(--per-archive gives each archive a folder of its own)\n",
         {"k/TILES.AMP.png"}, {"k/TILES.AMP-2.png"}},
        {"convert G.CLA H.CLA -d p --per-archive -q", 0, "", "", {"p/G/TILES.png", "p/H/SUNSET.CP2.png"}, {}},
        // IN OUT.png, as other converters take it.
        {"convert T.AMP out.png", 0, "=  converted: T.AMP -> out.png\n1 converted, 0 failed\n", "", {"out.png"}, {"T.png"}},
        {"convert T.AMP out.bmp -q", 0, "", "", {"out.bmp"}, {"T.png"}},
        {"convert T.AMP A.CP2 all.png", 2, "",
         "velmorin: all.png: does not exist; a last OUT.png is the output only after one input (-o OUT takes one "
         "picture, -d DIR several)\n",
         {}, {"T.png", "A.png"}},
        // -e picks entries of archives only.
        {"convert A.CP2 -e X.CP2 -d e", 1, "",
         "velmorin: A.CP2: a picture file, not an archive: -e NAME does not apply to it; not converted\n", {}, {"e/A.png"}},
        // Wording.
        {"list T.AMP", 1, "", "velmorin: T.AMP: an AMP picture, not an archive (velmorin info and convert read pictures)\n",
         {}, {}},
        {"extract G.CLA ONE -d one", 0, "=  extracted: one/ONE (1 byte)\n", "", {"one/ONE"}, {}},
        {"convert T.AMP -quality 90 -o q.png", 2, "",
         "velmorin: convert: -quality: unknown option (see velmorin convert --help)\n", {}, {"q.png"}},
        {"convert --jobs=abc T.AMP", 2, "", "velmorin: convert: --jobs: abc is not a number (see velmorin convert --help)\n",
         {}, {}},
        {"--bogus info T.AMP", 2, "", "velmorin: --bogus: unknown option (see velmorin --help)\n", {}, {}},
        {"-x info T.AMP", 2, "", "velmorin: -x: unknown option (see velmorin --help)\n", {}, {}},
        {"list Z.CLA G.CLA", 2, "", "velmorin: list: G.CLA: one operand too many (see velmorin list --help)\n", {}, {}},
        {"help convert", 0, "Usage: velmorin convert [OPTIONS] FILE...", "", {}, {}},
        {"help", 0, "Usage: velmorin [OPTIONS] SUBCOMMAND", "", {}, {}},
        {"help nope", 2, "", "velmorin: help: nope is not a command (see velmorin --help)\n", {}, {}},
        {"-qv convert T.AMP -o f.png", 0, "=", "", {"f.png"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const Outcome r = Velmorin(row.args);
        EXPECT_EQ(r.exit, row.exit) << r.err;
        if (!row.out.empty() && row.out[0] == '=') {
            EXPECT_EQ(r.out, row.out.substr(1));
        } else {
            EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
        }
        if (!row.err.empty() && row.err[0] == '~') {
            EXPECT_NE(r.err.find(row.err.substr(1)), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, row.err);
        }
        for (const std::string& f : row.made) EXPECT_TRUE(fs::exists(dir_ / fs::u8path(f))) << f;
        for (const std::string& f : row.absent) EXPECT_FALSE(fs::exists(dir_ / fs::u8path(f))) << f;
    }

    // One line end on both streams: CR LF on Windows, LF here.
    const Outcome ends = Velmorin("info A.CP2 nothere");
#if defined(_WIN32)
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    EXPECT_EQ(ends.rawOut, "A.CP2: CP2 picture, 6 x 4, 8-bit (pictplug)" + end);
    EXPECT_EQ(ends.rawErr, "velmorin: nothere: cannot open: No such file or directory" + end);
    // The bytes of a file on stdout stay as they are.
    const Outcome bytes = Velmorin("extract Z.CLA README.TXT -p");
    EXPECT_EQ(bytes.rawOut, "hi\n");
}

// With -j what is printed keeps the operands' order, whatever order the work finishes in: the
// first pictures are the largest, so on four workers the later ones finish first.
TEST_F(Cli, OutputKeepsTheOperandsOrderWhateverJobsDo) {
    std::vector<writers::ArchiveEntry> entries;
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const int side = i < 2 ? 900 : 4;
        const std::string name = "P" + std::to_string(10 + i) + ".CP2";
        entries.push_back({name, writers::WriteCp2(writers::PatternPicture(side, side, 24, static_cast<uint32_t>(i))), false});
        expected += "  converted: M.CLA: " + name + " -> o/P" + std::to_string(10 + i) + ".png\n";
    }
    Write("M.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, entries));
    Write("BIG.CP2", writers::WriteCp2(writers::PatternPicture(900, 900, 24, 7)));
    Write("SMALL.CP2", PictureFile(8));
    const Outcome r = Velmorin("convert M.CLA -d o -j 4");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, expected + "12 converted, 0 failed\n");
    // Messages too: the large picture's failure (after its decoding) comes before the small one's.
    Write("o/BIG.png", Bytes{1});
    Write("o/SMALL.png", Bytes{1});
    const Outcome f = Velmorin("convert BIG.CP2 SMALL.CP2 -d o -j 2 -q");
    EXPECT_EQ(f.exit, 1);
    EXPECT_EQ(f.err, "velmorin: BIG.CP2: o/BIG.png: exists (use --force to replace it)\n"
                     "velmorin: SMALL.CP2: o/SMALL.png: exists (use --force to replace it)\n");
}

// The default of -j is what the process may use: here pinned to one processor.
TEST_F(Cli, JobsDefaultToTheProcessorsTheRunMayUse) {
#if defined(_WIN32)
    GTEST_SKIP() << "taskset is a Linux program; velmorin.exe counts its affinity mask the same way";
#else
    if (!HaveTool("taskset")) GTEST_SKIP() << "taskset is not installed";
    const Outcome r = Shell("taskset -c 0 '" + Program() + "' convert --help");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("(default: the processors this run may use, here 1)"), std::string::npos) << r.out;
#endif
}

// A PNG (or any picture file) written by our own PNG writer, for encode.
[[maybe_unused]] void WritePngFile(const std::string& path, const host::RgbPicture& picture) {
    std::string error;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(host::WritePng(f, picture, error)) << error;
    std::fclose(f);
}

// The temporaries of unfinished outputs (.NAME.velmorin-XXXXXX) anywhere under a folder.
[[maybe_unused]] std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".velmorin-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// JPEG, WebP and TIFF out, the format told by the extension (or --format with -d): each read
// back through encode's decoders (Debian's libraries natively, the Windows Imaging Component
// under Wine), TIFF and WebP pixel for pixel, JPEG close; velmorin.exe has no WebP encoder and
// says so.
TEST_F(Cli, ConvertWritesJpegWebpAndTiff) {
    // A smooth picture, as JPEG is made for.
    host::RgbPicture gradient{40, 30, {}};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            gradient.rgb.insert(gradient.rgb.end(), {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 128});
    WritePngFile(Path("g.png"), gradient);
    ASSERT_EQ(Velmorin("encode g.png S.AMP -q").exit, 0);
    ASSERT_EQ(Velmorin("convert S.AMP -o s.png -q").exit, 0);
    host::RgbPicture png;
    std::string error;
    ASSERT_TRUE(host::ReadPng(Path("s.png"), png, error)) << error;
    struct Row {
        std::string args, output;
        Bytes magic;
        int tolerance;  // mean error a channel, times 100
    };
    const Row rows[] = {
        {"convert S.AMP -o s.jpg", "s.jpg", {0xFF, 0xD8, 0xFF}, 600},
        {"convert S.AMP s.jpeg", "s.jpeg", {0xFF, 0xD8, 0xFF}, 600},
        {"convert S.AMP --format tif -d t", "t/S.tif", {}, 0},
        {"convert S.AMP -o s.webp", "s.webp", {'R', 'I', 'F', 'F'}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const Outcome r = Velmorin(row.args + " -q");
#if defined(_WIN32)
        if (row.output == "s.webp") {
            EXPECT_EQ(r.exit, 1);
            EXPECT_EQ(r.err, "velmorin: S.AMP: velmorin.exe writes no WebP: Windows has no WebP encoder (convert to PNG, "
                             "which keeps every pixel too)\n");
            EXPECT_FALSE(fs::exists(Path(row.output)));
            continue;
        }
#endif
        ASSERT_EQ(r.exit, 0) << r.err;
        const Bytes file = Read(row.output);
        ASSERT_GE(file.size(), 4u);
        if (!row.magic.empty()) {
            EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(row.magic.size())), row.magic);
        } else {  // TIFF, either byte order
            EXPECT_TRUE((file[0] == 'I' && file[1] == 'I' && file[2] == 42) || (file[0] == 'M' && file[1] == 'M' && file[3] == 42));
        }
        ASSERT_EQ(Velmorin("encode " + row.output + " E.CP2 -f -q").exit, 0);
        ASSERT_EQ(Velmorin("convert E.CP2 -o e.png -f -q").exit, 0);
        host::RgbPicture back;
        ASSERT_TRUE(host::ReadPng(Path("e.png"), back, error)) << error;
        ASSERT_EQ(back.width, png.width);
        ASSERT_EQ(back.height, png.height);
        ASSERT_EQ(back.rgb.size(), png.rgb.size());
        if (row.tolerance == 0) {
            EXPECT_EQ(back.rgb, png.rgb);
            continue;
        }
        double total = 0;
        for (size_t i = 0; i < png.rgb.size(); ++i) total += std::abs(back.rgb[i] - png.rgb[i]);
        EXPECT_LT(100 * total / static_cast<double>(png.rgb.size()), row.tolerance);
    }
}

// Every behaviour that users of unzip, bsdtar and ImageMagick rely on, one row each: the
// command, its exit status, its whole stderr (or, after "~", a part of it), and the files it
// must leave behind and must not.
TEST_F(Cli, BehavesLikeTheToolsUsersKnow) {
#if defined(_WIN32)
    GTEST_SKIP() << "its rows use a POSIX shell, a FIFO and symbolic links, which cmd.exe under Wine lacks; the native run covers them";
#else
    const Bytes cp2 = PictureFile(24);
    Write("A.CP2", cp2);
    Write("T.AMP", writers::WriteAmp(writers::PatternPicture(5, 3, 24, 2)));
    Write("R.FMP", writers::WriteSzdd(writers::WriteCmp(writers::PatternPicture(7, 3, 24, 12))));
    Write("S.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries()));
    Write("X.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries()));
    const Bytes xcla = Read("X.CLA");
    Write("Z.CPA", writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cpa, SampleEntries())));
    Write("Z.AMP", writers::WriteSzdd(writers::WriteAmp(writers::PatternPicture(5, 3, 24, 2))));
    Write("notes.txt", Bytes{'h', 'i', '\n'});
    Write("bad.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    // An entry that would replace the archive it comes from.
    Write("SELF.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"SELF.CLA", Bytes{1, 2, 3}, false}}));
    // A picture cut short: its stored rows end 20 bytes into the pixels.
    Write("CUT.CP2", Bytes(cp2.begin(), cp2.begin() + 32 + 20));
    // An archive cut inside B.CMP (data from 128: A.CP2 1088 bytes, then B.CMP 104, README 3).
    const Bytes sample = Read("S.CLA");
    Write("CUTA.CLA", Bytes(sample.begin(), sample.begin() + 128 + 1088 + 50));
    // 288 bytes that claim an entry of 4 GiB - 1.
    Bytes hostile = writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"HUGE.BIN", Bytes(224, 7), false}});
    writers::PutLe32(hostile, 32 + 20, 0xFFFFFFFFu);  // the slot's size
    Write("HOSTILE.CLA", hostile);
    // A picture far above the pixel limit that is only its header.
    Bytes huge = cp2;
    writers::PutLe32(huge, 4, 30000);
    writers::PutLe32(huge, 8, 30000);
    Write("HUGE.CP2", huge);
    fs::create_symlink("/nonexistent-target", Path("link.png"));
    fs::create_directories(Path("folder.png"));
    ASSERT_EQ(std::system(("mkfifo '" + Path("fifo") + "'").c_str()), 0);
    host::RgbPicture rgba{2, 1, {10, 20, 30, 40, 50, 60}};
    WritePngFile(Path("in.png"), rgba);

    const std::string plugins = ProgramDirectory();
    struct Row {
        std::string args;
        int exit;
        std::string err;
        std::vector<std::string> made, absent;
    };
    const Row rows[] = {
        // Outputs never replace their inputs, links or folders.
        {"convert T.AMP -o T.AMP -f", 2, "velmorin: T.AMP: writes PNG (.png), BMP (.bmp), JPEG (.jpg), WebP (.webp) or TIFF (.tif) only; the name tells which\n",
         {"T.AMP"}, {}},
        {"pack X.CLA X.CLA -f", 1, "velmorin: X.CLA: is the archive being written; not packed\n", {"X.CLA"}, {}},
        {"extract SELF.CLA -f -q", 1, "velmorin: ./SELF.CLA: is one of the inputs; not replaced\n", {"SELF.CLA"}, {}},
        {"convert A.CP2 -o link.png -f", 1, "velmorin: A.CP2: link.png: is a symbolic link; not replaced\n", {}, {}},
        {"convert A.CP2 -o folder.png", 1, "velmorin: A.CP2: folder.png: is a folder\n", {}, {}},
        {"convert A.CP2 -o x.gif", 2, "velmorin: x.gif: writes PNG (.png), BMP (.bmp), JPEG (.jpg), WebP (.webp) or TIFF (.tif) only; the name tells which\n", {}, {"x.gif"}},
        {"convert A.CP2 -o x.bmp -q", 0, "", {"x.bmp"}, {}},
        {"convert A.CP2 -o y.png --format bmp", 2, "velmorin: y.png: the name says png but --format says bmp\n", {},
         {"y.png"}},
        // Usage errors: one line, the prefix, the command, exit status 2.
        {"convert -j 0 A.CP2", 2, "velmorin: convert: --jobs: 0 is not from 1 to 256 (see velmorin convert --help)\n",
         {}, {}},
        {"convert --bogus A.CP2", 2,
         "velmorin: convert: --bogus: unknown option (see velmorin convert --help)\n", {}, {}},
        {"convert --format gif A.CP2", 2,
         "velmorin: convert: --format: gif not in {png,bmp,jpg,webp,tif} (see velmorin convert --help)\n", {}, {}},
        {"convert", 2, "velmorin: convert: FILE is required (see velmorin convert --help)\n", {}, {}},
        {"convert A.CP2 -o a.png -d d", 2,
         "velmorin: convert: --output excludes --directory (see velmorin convert --help)\n", {}, {"a.png", "d"}},
        {"bogus", 2,
         "velmorin: bogus: unknown command (one of: info, list, extract, convert, test, pack, encode, samples, "
         "thumbnail; see velmorin --help)\n",
         {}, {}},
        {"encode missing.png X.CP2", 1, "velmorin: missing.png: cannot open: No such file or directory\n", {}, {"X.CP2"}},
        {"extract S.CLA NOPE -C -", 1, "velmorin: S.CLA: NOPE: no such entry (result 3)\n", {}, {}},
        {"--plugins /nonexistent info A.CP2", 3,
         "velmorin: cannot load the plug-ins: /nonexistent/archplug.so: cannot open shared object file: No such file or "
         "directory\n",
         {}, {}},
        // Messages that say what is wrong.
        // A picture cut short decodes with the rest as zeros (the plug-in says nothing of it):
        // the host measures it, says so and still writes it; info agrees.
        {"convert CUT.CP2 -o cut.png -q", 1,
         "velmorin: CUT.CP2: its data ends early (52 of 112 bytes present); written with the rest as zeros\n",
         {"cut.png"}, {}},
        {"info CUT.CP2", 1, "", {}, {}},
        {"extract HOSTILE.CLA -d h", 1,
         "velmorin: HOSTILE.CLA: HUGE.BIN: cut short: the archive holds 224 of its 4294967295 bytes; not extracted "
         "(--partial writes it with a zero tail)\n",
         {}, {"h/HUGE.BIN"}},
        {"convert CUTA.CLA -d ca -q", 1,
         "velmorin: CUTA.CLA: B.CMP: cut short: the archive holds 50 of its 104 bytes; not converted (--partial takes it "
         "with a zero tail)\n"
         "velmorin: CUTA.CLA: README.TXT: cut short: the archive holds 0 of its 3 bytes; not converted (none of it is "
         "there)\n",
         {"ca/A.png"}, {"ca/B.png"}},
        {"convert CUTA.CLA -e B.CMP -d cb -q --partial", 1,
         "velmorin: CUTA.CLA: B.CMP: cut short: the archive holds 50 of its 104 bytes; the rest is taken as zeros\n",
         {"cb/B.png"}, {"cb/A.png"}},
        {"convert HUGE.CP2 -q", 1,
         "velmorin: HUGE.CP2: 30000 x 30000 is 858 Mpixel, above the limit of 256 Mpixel; not decoded (--max-pixels N "
         "raises the limit)\n",
         {}, {"HUGE.png"}},
        {"test HUGE.CP2 -q", 1, "~velmorin: HUGE.CP2: 30000 x 30000 is 858 Mpixel, above the limit", {}, {}},
        {"encode bad.png B.CP2", 1, "~velmorin: bad.png: cannot decode the PNG: ",
         {}, {"B.CP2"}},
        {"list A.CP2", 1, "velmorin: A.CP2: a CP2 picture, not an archive (velmorin info and convert read pictures)\n", {},
         {}},
        {"info Z.CPA", 1,
         "velmorin: Z.CPA: a CPA archive in an SZDD container, which archplug does not read (only a CLA may be "
         "compressed): unknown format (result 2)\n",
         {}, {}},
        {"convert Z.AMP", 1,
         "velmorin: Z.AMP: an AMP picture in an SZDD container, which pictplug does not read (only CMP and CP2 may be "
         "compressed): unknown format (result 2)\n",
         {}, {}},
        {"info fifo", 1, "velmorin: fifo: is a FIFO, not a regular file; not read (- reads standard input)\n", {}, {}},
        {"encode in.png A.GMP --format cp2", 2,
         "velmorin: A.GMP: a .GMP name holds a CMP picture in an SZDD container; --format cp2 disagrees\n", {}, {"A.GMP"}},
        {"encode in.png A.BMP", 2,
         "velmorin: A.BMP: a .BMP name holds a CMP or a CP2 picture; say which with --format cmp|cp2\n", {}, {"A.BMP"}},
        // What the tools users know also offer.
        {"info R.FMP A.CP2 --plugins " + plugins + " -q", 0, "", {}, {}},
        {"-q convert S.CLA -d p --per-archive", 0, "", {"p/S/A.png", "p/S/B.png"}, {}},
        {"convert S.CLA -d k -k -q", 0, "", {"k/A.CP2.png", "k/B.CMP.png"}, {}},
        {"extract S.CLA '*.TXT' -d pat -q", 0, "", {"pat/README.TXT"}, {"pat/A.CP2"}},
        {"extract S.CLA 'Q*' -d pat2", 1, "velmorin: S.CLA: Q*: no entry matches\n", {}, {"pat2/A.CP2"}},
        {"pack N.CLA NOTE.TXT=notes.txt A.CP2 -q", 0, "", {"N.CLA"}, {}},
        {"pack L.CLA SEVENTEEN_BYTES.X=notes.txt", 1,
         "velmorin: notes.txt: the entry name \"SEVENTEEN_BYTES.X\" is 17 bytes; an entry name holds 1 to 16 "
         "(NAME=PATH stores it under another)\n",
         {}, {"L.CLA"}},
        {"convert - -o stdin.png -q < A.CP2", 0, "", {"stdin.png"}, {}},
        {"test S.CLA A.CP2 R.FMP", 0, "", {}, {}},
        {"test S.CLA CUT.CP2 -q", 1, "velmorin: CUT.CP2: its data ends early (52 of 112 bytes present)\n", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const Outcome r = Velmorin(row.args);
        EXPECT_EQ(r.exit, row.exit) << r.err;
        if (!row.err.empty() && row.err[0] == '~') {
            EXPECT_NE(r.err.find(row.err.substr(1)), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else if (!row.err.empty()) {
            EXPECT_EQ(r.err, row.err);
        } else if (row.exit == 0) {
            EXPECT_EQ(r.err, "");
        }
        for (const std::string& f : row.made) EXPECT_TRUE(fs::exists(Path(f))) << f;
        for (const std::string& f : row.absent) EXPECT_FALSE(fs::exists(Path(f))) << f;
    }
    EXPECT_EQ(Read("X.CLA"), xcla);
    EXPECT_EQ(Read("SELF.CLA").size(), 32u + 32u + 3u);
    EXPECT_TRUE(fs::is_symlink(Path("link.png")));
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});

    // The one picture from standard input decodes as the file does.
    host::RgbPicture fromFile, fromStdin;
    std::string error;
    ASSERT_EQ(Velmorin("convert A.CP2 -o file.png -q").exit, 0);
    ASSERT_TRUE(host::ReadPng(Path("file.png"), fromFile, error)) << error;
    ASSERT_TRUE(host::ReadPng(Path("stdin.png"), fromStdin, error)) << error;
    EXPECT_EQ(fromFile.rgb, fromStdin.rgb);
#endif
}

TEST_F(Cli, TheTallyAndTheJsonSayWhatHappened) {
    Write("A.CP2", PictureFile(8));
    Write("R.FMP", writers::WriteSzdd(writers::WriteCmp(writers::PatternPicture(7, 3, 24, 12))));
    Write("S.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries()));
    Outcome r = Velmorin("convert A.CP2 S.CLA nothere -d t");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("\n3 converted, 1 failed\n"), std::string::npos) << r.out;
    r = Velmorin("test S.CLA A.CP2");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "tested 2 files (3 entries, 3 pictures): no problems found\n");
    r = Velmorin("info --json R.FMP S.CLA nothere");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"file\": \"R.FMP\", \"plugin\": \"pictplug\", \"format\": \"FMP picture (CMP in an SZDD container)\", "
              "\"width\": 7, \"height\": 3, \"depth\": 24},\n"
              "  {\"file\": \"S.CLA\", \"plugin\": \"archplug\", \"format\": \"CLA archive\", \"entries\": 3, "
              "\"cut_short\": 0},\n"
              "  {\"file\": \"nothere\", \"error\": \"cannot open: No such file or directory\"}\n"
              "]\n");
    // Standard input stands for the one file read, under the name "stdin".
    r = Velmorin("info - < A.CP2");
    EXPECT_EQ(r.out, "stdin: CP2 picture, 6 x 4, 8-bit (pictplug)\n") << r.err;
    Write("SZ.CLA", writers::WriteSzdd(Read("S.CLA")));
    r = Velmorin("extract - README.TXT -p < SZ.CLA");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");
    // Double quotes keep the pattern from the shell on both platforms (cmd.exe takes no single ones).
    r = Velmorin("extract S.CLA \"*.C?\?\" README.TXT -p");
    EXPECT_EQ(r.exit, 0) << r.err;
    const auto entries = SampleEntries();
    EXPECT_EQ(r.out, std::string(entries[0].data.begin(), entries[0].data.end()) +
                         std::string(entries[1].data.begin(), entries[1].data.end()) + "hi\n");
}

// An archive cut short, inside its entries or inside its directory, is reported alike by every
// command: each entry cut short named with what is there, a directory cut short said so, what
// was written counted as written, and exit status 1.
TEST_F(Cli, CutArchivesAreReportedAlikeByEveryCommand) {
    const Bytes sample = writers::WriteArchive(writers::ArchiveFlavor::Cla, SampleEntries());
    // A.CP2 whole, B.CMP 50 of its 104 bytes, README.TXT none of its 3.
    Write("CUTA.CLA", Bytes(sample.begin(), sample.begin() + 128 + 1088 + 50));
    // The header, slot 0 and half of slot 1: the directory of three slots is cut.
    Write("DIR.CLA", Bytes(sample.begin(), sample.begin() + 32 + 32 + 16));
    Write("DIRZ.CLA", writers::WriteSzdd(Read("DIR.CLA")));
    const std::string dir = "directory cut short: the header claims 3 entries, the archive holds 1 slot";
    struct Row {
        std::string args;
        std::string out, err;  // "~": the text is found in the stream
    };
    const Row rows[] = {
        {"list CUTA.CLA", "~      104        64  B.CMP  (cut short: 50 bytes there)\n        3        96  README.TXT  (cut short: 0 bytes "
         "there)\n",
         "velmorin: CUTA.CLA: 2 entries cut short\n"},
        {"list --json CUTA.CLA", "~{\"name\": \"B.CMP\", \"size\": 104, \"position\": 64, \"cut_short\": true, \"present\": 50}", ""},
        {"list --json DIR.CLA", "~\"data_missing\": \"" + dir + "\"}", "~velmorin: DIR.CLA: " + dir + "\n"},
        {"info DIR.CLA DIRZ.CLA", "~; " + dir + " (archplug)\nDIRZ.CLA: CLA archive in an SZDD container", ""},
        {"convert DIR.CLA -d d1 -q", "", "~velmorin: DIR.CLA: " + dir + "\n"},
        {"convert CUTA.CLA -d d2 --partial", "~2 converted (1 with data missing), 1 failed\n",
         "~B.CMP: cut short: the archive holds 50 of its 104 bytes; the rest is taken as zeros\n"},
        {"test DIRZ.CLA", "~: 2 problems\n", "~velmorin: DIRZ.CLA: " + dir + "\n"},
        {"extract DIR.CLA -d d3 -q", "", "~velmorin: DIR.CLA: " + dir + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const Outcome r = Velmorin(row.args);
        EXPECT_EQ(r.exit, 1) << r.err;
        for (const auto& [got, want] : {std::pair{r.out, row.out}, std::pair{r.err, row.err}}) {
            if (!want.empty() && want[0] == '~') {
                EXPECT_NE(got.find(want.substr(1)), std::string::npos) << got;
            } else if (!want.empty()) {
                EXPECT_EQ(got, want);
            }
        }
    }
}

// encode tells a picture by its first bytes and reads it through decoders made for untrusted
// files (PictureInput.h): 8- and 16-bit netpbm files of the sizes that once read past the end
// of another reader's buffer (13 x 7) or crashed it (1000 x 1000), byte for byte, and a PNG
// written by Pillow whose alpha is blended onto the background; a picture over the limit is
// refused from its header.
TEST_F(Cli, EncodeReadsCommonFormatsAndBlendsAlpha) {
    // IN encoded as a 24-bit CP2 (which keeps every pixel) and decoded back to PNG.
    auto encoded = [this](const std::string& in, const std::string& options) {
        host::RgbPicture back;
        const Outcome r = Velmorin("encode " + in + " E.CP2 -f -q " + options);
        EXPECT_EQ(r.exit, 0) << in << ": " << r.err;
        EXPECT_EQ(Velmorin("convert E.CP2 -o e.png -f -q").exit, 0) << in;
        std::string error;
        EXPECT_TRUE(host::ReadPng(Path("e.png"), back, error)) << in << ": " << error;
        return back;
    };
    Write("in.ppm", Bytes{'P', '6', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 200, 100, 50, 1, 2, 3});
    EXPECT_EQ(encoded("in.ppm", "").rgb, (Bytes{200, 100, 50, 1, 2, 3}));
    // The name says nothing: a PPM called .jpg is a PPM.
    Write("photo.jpg", Read("in.ppm"));
    EXPECT_EQ(encoded("photo.jpg", "").rgb, (Bytes{200, 100, 50, 1, 2, 3}));

    // Maxval 65535, big-endian samples spread over the whole range; 8 bits are
    // (v * 255 + 32767) / 65535.
    for (const auto& [width, height] : {std::pair{13, 7}, std::pair{1000, 1000}}) {
        for (const int channels : {1, 3}) {
            const std::string name = std::string(channels == 1 ? "grey.pgm" : "colour.ppm");
            SCOPED_TRACE(name + " " + std::to_string(width) + " x " + std::to_string(height));
            const std::string header = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                                       std::to_string(height) + "\n65535\n";
            Bytes file(header.begin(), header.end());
            Bytes expected;
            const size_t samples = size_t(width) * size_t(height) * size_t(channels);
            for (size_t i = 0; i < samples; ++i) {
                const uint32_t v = static_cast<uint32_t>(i * 2654435761u) >> 16;
                file.push_back(static_cast<uint8_t>(v >> 8));
                file.push_back(static_cast<uint8_t>(v));
                const auto eight = static_cast<uint8_t>((v * 255 + 32767) / 65535);
                for (int k = 0; k < 4 - channels; ++k) expected.push_back(eight);
            }
            Write(name, file);
            const host::RgbPicture back = encoded(name, "");
            EXPECT_EQ(back.width, width);
            EXPECT_EQ(back.height, height);
            ASSERT_EQ(back.rgb.size(), expected.size());
            const auto differs = std::mismatch(back.rgb.begin(), back.rgb.end(), expected.begin());
            EXPECT_TRUE(differs.first == back.rgb.end())
                << "byte " << (differs.first - back.rgb.begin()) << ": " << int(*differs.first) << " for "
                << int(*differs.second);
        }
    }

    // Two pixels by Pillow: transparent red, half-covering blue.
    fs::copy_file(std::string(VELMORIN_PICTURE_FIXTURES) + "/cli-alpha.png", Path("alpha.png"));
    EXPECT_EQ(encoded("alpha.png", "--background white").rgb, (Bytes{255, 255, 255, 127, 127, 255}));
    EXPECT_EQ(encoded("alpha.png", "").rgb, (Bytes{0, 0, 0, 0, 0, 128}));  // black by default
    EXPECT_EQ(encoded("alpha.png", "--background 3366CC").rgb, (Bytes{0x33, 0x66, 0xCC, 0x19, 0x33, 0xE6}));

    // Over the limit: refused from the header, though its pixels are not even there.
    Write("big.ppm", Bytes{'P', '6', ' ', '2', '0', ' ', '1', '0', ' ', '2', '5', '5', '\n'});
    const Outcome r = Velmorin("encode big.ppm BIG.CP2 --max-pixels 100");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err,
              "velmorin: big.ppm: 20 x 10 is 200 pixels, above the limit of 100 pixels; not decoded (--max-pixels N "
              "raises the limit)\n");
    EXPECT_FALSE(fs::exists(Path("BIG.CP2")));
}

// A write that fails (here: the file-size limit, as a full disk would) and a SIGINT or SIGTERM
// while a large PNG is written all leave nothing under the final name and no temporary behind.
TEST_F(Cli, InterruptedOrFailedOutputsLeaveNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "ulimit and POSIX signals have no Windows counterpart here; the native run covers them";
#else
    Write("BIG.CP2", writers::WriteCp2(writers::PatternPicture(2000, 2000, 24, 9)));
    const Outcome r = Shell("'" + Program() + "' convert BIG.CP2 -o big.png -q; trap '' XFSZ; ulimit -f 64; '" +
                            Program() + "' convert BIG.CP2 -o full.png -q");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("velmorin: BIG.CP2: full.png: cannot write: File too large"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("full.png")));
    EXPECT_TRUE(fs::exists(Path("big.png")));
    // The same for an entry that extract writes.
    Write("P.CLA", writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"BIG.CP2", Read("BIG.CP2"), false}}));
    const Outcome x = Shell("trap '' XFSZ; ulimit -f 64; '" + Program() + "' extract P.CLA -d x -q");
    EXPECT_EQ(x.exit, 1);
    EXPECT_EQ(x.err, "velmorin: x/BIG.CP2: cannot write: File too large\n");
    EXPECT_FALSE(fs::exists(Path("x/BIG.CP2")));

    // SIGINT and SIGTERM while the PNG is written: sent as soon as its temporary appears.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string program = Program();
        const std::string big = Path("BIG.CP2"), out = Path("stopped.png");
        const char* argv[] = {program.c_str(), "convert", big.c_str(), "-o", out.c_str(), "-q", nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
        for (int i = 0; i < 20000 && Temporaries(dir_).empty(); ++i) usleep(200);
        EXPECT_FALSE(Temporaries(dir_).empty()) << "the PNG was written before it could be stopped";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
    }
    // The rerun is not refused: nothing of the stopped one is in its way.
    EXPECT_EQ(Velmorin("convert BIG.CP2 -o stopped.png -q").exit, 0);
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
#endif
}

// A compressed archive is expanded once and its entries handed over from that image; an
// entry name holding "CLA" and a NUL (which stops the plug-in's backward search for the image's
// start early) is read from the file instead, so every entry still comes out byte for byte.
TEST_F(Cli, CompressedArchivesExtractWholeWhateverTheirNames) {
    const std::vector<writers::ArchiveEntry> entries = {{"A.TXT", Bytes(3000, 'a'), false},
                                                        {"X.CLA", Bytes{'C', 'L', 'A', 0, 1}, false},
                                                        {"B.CLA", Bytes(70, 'b'), false},
                                                        {"C.CP2", PictureFile(16), false}};
    Write("Z.CLA", writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cla, entries)));
    Outcome r = Velmorin("extract Z.CLA -d out -q");
    ASSERT_EQ(r.exit, 0) << r.err;
    for (const auto& e : entries) EXPECT_EQ(Read("out/" + e.name), e.data) << e.name;
    r = Velmorin("test Z.CLA");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "tested 1 file (4 entries, 1 picture): no problems found\n");
}

// On a terminal the bar moves while the PNG is written, not only per file (run under
// script(1), which gives the tool a terminal).
TEST_F(Cli, TheProgressBarCoversPngWriting) {
#if defined(_WIN32)
    GTEST_SKIP() << "script(1) gives the tool a terminal on Linux only; the native run covers this";
#else
    if (!HaveTool("script")) GTEST_SKIP() << "script is not installed";
    // Large enough that writing the PNG on every processor still outlasts the bar's 40 ms
    // between draws.
    Write("BIG.CP2", writers::WriteCp2(writers::PatternPicture(4000, 4000, 24, 9)));
    const Outcome r = Shell("script -qec \"'" + Program() + "' convert BIG.CP2 -o big.png\" /dev/null");
    ASSERT_EQ(r.exit, 0) << r.err;
    // Shares past the decoding (20 %) and short of the end are drawn while rows are written.
    int between = 0;
    for (size_t at = r.out.find("] "); at != std::string::npos; at = r.out.find("] ", at + 1)) {
        const int percent = std::atoi(r.out.c_str() + at + 2);
        if (percent > 20 && percent < 100) ++between;
    }
    EXPECT_GT(between, 0) << r.out;
    EXPECT_NE(r.out.find("%  0/1 done"), std::string::npos) << r.out;  // jobs, not files
    EXPECT_NE(r.out.find("1 converted, 0 failed"), std::string::npos) << r.out;
#endif
}

}  // namespace
