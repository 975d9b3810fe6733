// The picture plug-in through its exports, the way a host drives them: the same source runs
// against the native module and, under Wine, against the real pictplug.SPI with the real
// kernel32. GMP files made by Debian's mscompress stand beside the test (GmpFixture.h). What a
// picture whose data ends early must show is worked out with the plain codecs of
// reference/CodecReferences, apart from the module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ByteOrder.h"
#include "CodecReferences.h"
#include "ExpectedDib.h"
#include "GmpFixture.h"
#include "PictureWriter.h"
#include "PluginModules.h"
#include "SzddFormat.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::kUntouchedHandle;
using writers::PixelBlock;
using writers::StoredPicture;

// Fixture of all the tests below. The fatal assertion in SetUp keeps a test body from running when
// the module is not whole, so no test calls through an export that was not found.
class PictPlug : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Pict().Whole()); }
};

// The 26 bytes of a PictureInfo as the host sees them.
struct InfoRecord {
    // Kept as raw bytes and read by offset: the last 4-byte field starts at 22, which is not a
    // multiple of 4, so an ordinary struct would be padded and no longer match the 26 bytes.
    uint8_t bytes[kPictureInfoSize];
    int32_t Le32(size_t at) const { return ReadLeS32(bytes + at); }
    int32_t Le16(size_t at) const { return ReadLe16(bytes + at); }
};

// One input with its expected result: `file` is the encoded form of `picture`, and the tests work
// out what the module must return from `picture` alone.
struct PictureCase {
    const char* what;
    StoredPicture picture;
    Bytes file;
};

// Builds the list shared by the information test and the decoding test, so a kind added here is
// covered by both, from a file and from memory.
std::vector<PictureCase> EveryKindAndDepth() {
    auto cmp = [](const StoredPicture& p) { return writers::WriteCmp(p); };
    std::vector<PictureCase> cases;
    auto add = [&](const char* what, const StoredPicture& p, const std::function<Bytes(const StoredPicture&)>& write) {
        // The picture is stored next to the bytes written from it, so the two cannot drift apart
        // when a case is edited.
        cases.push_back({what, p, write(p)});
    };
    // Width 13 at 8 bits is not a multiple of 4: the expected output row takes 16 bytes, the last
    // 3 of them zero. A decoder that leaves rows unpadded or their padding unset fails here.
    add("AMP 8", writers::PatternPicture(13, 5, 8, 1, 200), writers::WriteAmp);
    add("AMP 24", writers::PatternPicture(3, 2, 24, 2), writers::WriteAmp);
    add("CMP 8", writers::PatternPicture(5, 4, 8, 3, 256), cmp);
    add("CMP 16", writers::PatternPicture(6, 3, 16, 4), cmp);
    add("CMP 24", writers::PatternPicture(7, 2, 24, 5), cmp);
    add("CP2 8", writers::PatternPicture(9, 3, 8, 6), [](const StoredPicture& p) { return writers::WriteCp2(p); });
    add("CP2 16", writers::PatternPicture(3, 4, 16, 7), [](const StoredPicture& p) { return writers::WriteCp2(p); });
    add("CP2 24 compressed", writers::PatternPicture(17, 6, 24, 8),
        [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); });
    add("CP2 8 compressed", writers::PatternPicture(33, 5, 8, 9, 16),
        [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); });
    add("GMP 16 (our SZDD writer)", writers::PatternPicture(10, 3, 16, 10),
        [&](const StoredPicture& p) { return writers::WriteSzdd(cmp(p)); });
    add("CP2 in SZDD, compressed rows", writers::PatternPicture(12, 4, 16, 11),
        [](const StoredPicture& p) { return writers::WriteSzdd(writers::WriteCp2(p, PixelBlock::Compressed)); });
    // From a file, a container's stream is read in pieces of 128 KiB: this one takes three.
    add("CP2 in SZDD over several read pieces", writers::PatternPicture(400, 250, 24, 12), [](const StoredPicture& p) {
        // Literals keep the container from shrinking: 400 x 250 x 3 is 300000 pixel bytes, and one
        // flag byte for every 8 literals brings that to about 337500, which lies between two
        // pieces (262144) and three (393216).
        return writers::WriteSzdd(writers::WriteCp2(p), writers::SzddEncoding::Literals);
    });
    // Read from the current folder, so the test has to run where the fixture files were built.
    const Bytes gmp8 = testsupport::ReadBytes(gmpfixture::kGmp8), gmp24 = testsupport::ReadBytes(gmpfixture::kGmp24);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    EXPECT_FALSE(gmp8.empty() || gmp24.empty()) << "the mscompress fixtures are missing (pictplug_fixture_gmp)";
    cases.push_back({"GMP 8 by mscompress", gmpfixture::Picture8(), gmp8});
    cases.push_back({"GMP 24 by mscompress", gmpfixture::Picture24(), gmp24});
    return cases;
}

TEST_F(PictPlug, InformationStrings) {
    // The position in this array is the index passed to the module. From entry 2 on the strings
    // come in pairs, a file pattern and then its description.
    const char* const expected[] = {
        "00IN",
        // One string in two lines (the parentheses tell a reader, and clang, it is meant).
        ("VELMORIN Graphic to DIB filter ver.0.07 (c) VELMORIN plug-ins project\n\nsupport format:\n"
         "\tCP2(8/16/24bit)\n\tCMP(8/24bit)\n\tGMP(\"MS-Compressed\"CMP)\n\tAMP\n"),
        "*.AMP",
        "VELMORIN AMP Graphic Data(*.AMP)",
        "*.BMP",
        "VELMORIN CP2/CMP Graphic Data(*.BMP)",
        "*.FMP",
        "VELMORIN GMP(\"MS-Compressed\"CMP) Graphic Data(*.FMP)",
        "*.GMP",
        "VELMORIN GMP(\"MS-Compressed\"CMP) Graphic Data(*.GMP)",
    };
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Pict().module.Info(i), expected[i]) << "entry " << i;
    char buffer[64];
    // The two indexes just outside 0 to 9. The call must return 0 and leave the buffer alone,
    // which the '#' fill shows.
    for (int32_t index : {10, -1}) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Pict().getPluginInfo(index, buffer, sizeof buffer), 0);
        EXPECT_EQ(buffer[0], '#');
    }
    // Entry 9 has 52 characters, so 53 bytes just hold it with its terminator; the returned length
    // does not count the terminator.
    EXPECT_EQ(Pict().getPluginInfo(9, buffer, 53), 52);
    // Four bytes leave room for three characters and the terminator, so "00IN" is cut to "00I" and
    // 3 is returned.
    EXPECT_EQ(Pict().getPluginInfo(0, buffer, 4), 3);
    EXPECT_STREQ(buffer, "00I");
}

// The second argument carries either a pointer to the first bytes of a file or an open file
// handle, and the module has to tell them apart. The answer comes from the data, since the name
// passed is the meaningless "ignored".
TEST_F(PictPlug, IsSupportedReadsHeadsAndHandles) {
    const Bytes cp2 = writers::WriteCp2(writers::PatternPicture(4, 4, 24, 1));
    const Bytes head = testsupport::HostImage(cp2);
    EXPECT_EQ(Pict().isSupported("ignored", reinterpret_cast<DWORD_PTR>(head.data())), 1);
    // A full-length head of one repeated byte, so the refusal is due to the content and not to a
    // short buffer.
    const Bytes junk(kHostHeadLength, 0x77);
    EXPECT_EQ(Pict().isSupported("ignored", reinterpret_cast<DWORD_PTR>(junk.data())), 0);

    const std::string path = testsupport::TempPath("is-supported.gmp");
    testsupport::WriteBytes(path, testsupport::ReadBytes(gmpfixture::kGmp8));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Pict().isSupported("ignored", reinterpret_cast<DWORD_PTR>(file)), 1);
    // At the end of the file the read delivers nothing: not supported.
    SetFilePointer(file, 0, nullptr, FILE_END);
    EXPECT_EQ(Pict().isSupported("ignored", reinterpret_cast<DWORD_PTR>(file)), 0);
    CloseHandle(file);
}

TEST_F(PictPlug, PictureInfoOfEveryKind) {
    for (const PictureCase& c : EveryKindAndDepth()) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::TempPath("info.pic");
        // The 1000 filler bytes match the offset 1000 passed for the file branch: a module that
        // ignored the offset would see 0xC3 bytes instead of a header.
        testsupport::WriteBytes(path, testsupport::Concat({Bytes(1000, 0xC3), c.file}));
        const Bytes padded = testsupport::HostImage(c.file);
        // Branch 0 reads the file, 1 and 2 read memory. The memory branches pass lengths of 0 and
        // -77 and must still succeed, so the length has no say here. Branch 1 also sets a higher
        // flag bit, 0x101, which must not change the input kind.
        for (int branch = 0; branch < 3; ++branch) {
            InfoRecord info;
            // Filled with a non-zero pattern so that a field the module leaves unwritten shows up
            // even where the expected value is 0.
            std::memset(info.bytes, 0xA5, sizeof info.bytes);
            const int32_t result =
                branch == 0   ? Pict().getPictureInfo(path.c_str(), 1000, INPUT_FILE, info.bytes)
                : branch == 1 ? Pict().getPictureInfo(reinterpret_cast<const char*>(padded.data()), 0, 0x101, info.bytes)
                              : Pict().getPictureInfo(reinterpret_cast<const char*>(padded.data()), -77, INPUT_MEMORY, info.bytes);
            ASSERT_EQ(result, RESULT_OK) << "branch " << branch;
            EXPECT_EQ(info.Le32(0), 0);
            EXPECT_EQ(info.Le32(4), 0);
            EXPECT_EQ(info.Le32(8), c.picture.width);
            EXPECT_EQ(info.Le32(12), c.picture.height);
            EXPECT_EQ(info.Le16(16), 1);
            EXPECT_EQ(info.Le16(18), 1);
            // A 16-bit picture must report 16 here, although getPicture hands it out as 24-bit
            // rows.
            EXPECT_EQ(info.Le16(20), c.picture.bitDepth) << "the stored depth";
            EXPECT_EQ(info.Le32(22), 0);
        }
    }
}

TEST_F(PictPlug, PictureInfoFailures) {
    InfoRecord info;
    std::memset(info.bytes, 0xA5, sizeof info.bytes);
    const Bytes cmp = writers::WriteCmp(writers::PatternPicture(3, 3, 24, 1));
    // Input kind 2 is neither file nor memory, so the call is aborted although the pointer leads
    // to a valid picture.
    EXPECT_EQ(Pict().getPictureInfo(reinterpret_cast<const char*>(cmp.data()), 0, 2, info.bytes), RESULT_ABORTED);
    EXPECT_EQ(Pict().getPictureInfo(testsupport::TempPath("none.bmp").c_str(), 0, INPUT_FILE, info.bytes), RESULT_ABORTED);
    const std::string path = testsupport::TempPath("junk.bmp");
    testsupport::WriteBytes(path, Bytes(3000, 0x11));
    EXPECT_EQ(Pict().getPictureInfo(path.c_str(), 0, INPUT_FILE, info.bytes), RESULT_UNKNOWN_FORMAT);
    // All three failing calls share this record, so one check at the end covers them all.
    for (uint8_t b : info.bytes) ASSERT_EQ(b, 0xA5) << "the record was written";
}

// Records each progress call as a pair of done and total. stopAt is the zero-based number of the
// call that asks to stop; -1 never matches, so decoding runs to its end.
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    int stopAt = -1;
};

// Progress callback; userData must point to a live ProgressLog, as it is dereferenced without a
// check. A non-zero return asks the module to stop.
int32_t WINAPI LogProgress(int32_t num, int32_t denom, LONG_PTR userData) {
    auto* log = reinterpret_cast<ProgressLog*>(userData);
    log->calls.emplace_back(num, denom);
    // The call is already in the list, so its number is the size less one: with stopAt 1, the
    // second call makes the size 2 and returns 1.
    return static_cast<int>(log->calls.size()) - 1 == log->stopAt ? 1 : 0;
}

TEST_F(PictPlug, DecodesEveryKindAndDepth) {
    for (const PictureCase& c : EveryKindAndDepth()) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::TempPath("decode.pic");
        testsupport::WriteBytes(path, testsupport::Concat({Bytes(1000, 0xC3), c.file}));
        const Bytes image = c.file;  // memory input: exactly the picture's bytes
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "memory");
            // Taken anew for each pass and before the call, so that a leak is charged to the file
            // or the memory branch that caused it.
            const auto before = testsupport::CurrentResources();
            ProgressLog log;
            // Start values that no real block has: a handle the module fails to set is noticed.
            HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
            const int32_t result =
                fromFile ? Pict().getPicture(path.c_str(), 1000, INPUT_FILE, &info, &bits, LogProgress,
                                       reinterpret_cast<LONG_PTR>(&log))
                         : Pict().getPicture(reinterpret_cast<const char*>(image.data()), static_cast<int32_t>(image.size()),
                                       INPUT_MEMORY, &info, &bits, LogProgress, reinterpret_cast<LONG_PTR>(&log));
            ASSERT_EQ(result, RESULT_OK);
            EXPECT_EQ(testsupport::BlockBytes(info), expected::InfoBlock(c.picture));
            EXPECT_EQ(testsupport::BlockBytes(bits), expected::BitsBlock(c.picture));
            // One call before the first row and one after each row: a height of 5 gives the six
            // calls (0,5) to (5,5).
            ASSERT_EQ(log.calls.size(), static_cast<size_t>(c.picture.height) + 1);
            for (size_t k = 0; k < log.calls.size(); ++k) {
                EXPECT_EQ(log.calls[k].first, static_cast<int32_t>(k));
                EXPECT_EQ(log.calls[k].second, c.picture.height);
            }
            // Both blocks belong to the host after a success and are freed with LocalFree, which
            // returns null when it worked. This has to come before the leak check, or the blocks
            // themselves would count as leaked.
            EXPECT_EQ(LocalFree(info), nullptr);
            EXPECT_EQ(LocalFree(bits), nullptr);
            EXPECT_NOTHING_LEAKED(before);
        }
    }
}

// The picture that a decoder taking every missing byte as zero shows: p's header, with the
// colour table and the rows read from `content` where they lie (zeros past its end).
StoredPicture AsFarAsThere(StoredPicture p, const Bytes& content, size_t tableAt, size_t rowsAt) {
    // Overwrites `into` in place and keeps its size, so the picture keeps its full dimensions
    // however short the content is. An empty palette is left as it is.
    auto take = [&](size_t at, Bytes& into) {
        for (size_t k = 0; k < into.size(); ++k) into[k] = at + k < content.size() ? content[at + k] : 0;
    };
    take(tableAt, p.palette);
    take(rowsAt, p.rows);
    return p;
}

// The first `length` bytes; length must not exceed the size, as the iterator would then pass the
// end.
Bytes Cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)); }

// A compressed CP2 (no colour table: 16 bits) whose pixel block holds `stream` under the
// given streamLength.
Bytes Cp2WithStream(const StoredPicture& p, int32_t streamLength, const Bytes& stream) {
    // Keeps the 32-byte header and replaces all after it: 8 bytes with streamLength at 32 and
    // zeros at 36, then the stream from 40. The length is written as given and need not agree with
    // the bytes that follow.
    Bytes image = Cut(writers::WriteCp2(p, PixelBlock::Compressed), 32);
    image.insert(image.end(), 8, 0);
    writers::PutLe32(image, 32, static_cast<uint32_t>(streamLength));
    image.insert(image.end(), stream.begin(), stream.end());
    return image;
}

// The row source the plain expansion makes of a compressed CP2 image (16 or 24 bits).
StoredPicture ExpandedAsFarAsThere(StoredPicture p, const Bytes& image) {
    std::fill(p.rows.begin(), p.rows.end(), 0);
    // Without the whole 8-byte block there is no stream to expand, so the rows stay zero; the cut
    // at 36 bytes ends here.
    if (image.size() < 40) return p;
    const int32_t streamLength = ReadLeS32(image.data() + 32);
    // Gets both the length the file claims and the bytes really there, since in these cases the
    // two disagree.
    reference::ReferenceExpandPixelStream(image.data() + 40, streamLength, static_cast<uint32_t>(image.size() - 40),
                                          p.rows.data(), static_cast<int32_t>(p.rows.size()));
    return p;
}

// The expanded content the plain LZSS expansion makes of an SZDD image: expandedSize bytes,
// zeros where the stream stops.
Bytes ExpandedContent(const Bytes& szdd) {
    // The size comes from the container's header and not from the stream, so a cut container still
    // yields content of full length. The image must hold at least the header, or the subtraction
    // below would wrap around.
    const uint32_t expandedSize = ReadLe32(szdd.data() + kSzddExpandedSizeOffset);
    Bytes content(expandedSize, 0);
    reference::ReferenceExpandLzss(szdd.data() + kSzddStreamOffset, static_cast<uint32_t>(szdd.size() - kSzddStreamOffset),
                                   content.data(), expandedSize);
    return content;
}

// A picture whose data ends early shows the rows that are there and zeros after them: stored
// rows cut short (or missing only the last row's padding), compressed streams that are empty,
// negative, cut, hold a top line only or end at a back-copy reaching before the start, SZDD
// containers cut at several lengths. Only a header that is not there whole is refused.
TEST_F(PictPlug, PicturesWhoseDataEndsEarly) {
    // `shown` is the picture a successful decode must give; when `decodes` is false it stays empty
    // and is not looked at.
    struct EarlyEnd {
        std::string what;
        Bytes file;
        bool decodes;
        StoredPicture shown;
    };
    std::vector<EarlyEnd> cases;
    auto shows = [&](std::string what, Bytes file, StoredPicture shown) {
        cases.push_back({std::move(what), std::move(file), true, std::move(shown)});
    };

    // Stored rows: cut in the first row, in a later one, in the last row's pixels.
    const StoredPicture cp2p = writers::PatternPicture(9, 3, 8, 31);
    const Bytes cp2 = writers::WriteCp2(cp2p);
    const StoredPicture ampp = writers::PatternPicture(7, 4, 24, 32);
    const Bytes amp = writers::WriteAmp(ampp);
    for (size_t missing : {size_t{25}, size_t{13}, size_t{4}}) {
        const Bytes c = Cut(cp2, cp2.size() - missing), a = Cut(amp, amp.size() - missing);
        // The CP2 colour table starts at 32 and takes 256 x 4 = 1024 bytes, so the rows begin at
        // 1056. The 24-bit AMP has its rows from 54.
        shows("stored CP2, " + std::to_string(missing) + " bytes missing", c, AsFarAsThere(cp2p, c, 32, 32 + 1024));
        shows("stored AMP, " + std::to_string(missing) + " bytes missing", a, AsFarAsThere(ampp, a, 54, 54));
    }
    // The uncut file is passed with its own size as the row offset: every row byte then lies past
    // the end and becomes zero, while the table is still read in full.
    shows("stored CP2 with no pixel bytes at all", Cut(cp2, 32 + 1024), AsFarAsThere(cp2p, cp2, 32, cp2.size()));
    StoredPicture taller = cp2p;
    taller.height = 500;
    // The rows must grow with the height, because AsFarAsThere fills only as many bytes as the
    // picture holds.
    taller.rows.resize(static_cast<size_t>(taller.rowLength) * 500, 0);
    Bytes tallerFile = cp2;
    // Only the height field at offset 8 changes, so the file keeps its three rows of pixel data.
    writers::PutLe32(tallerFile, 8, 500);
    shows("stored CP2 whose header says 500 rows, 3 there", tallerFile, AsFarAsThere(taller, tallerFile, 32, 32 + 1024));
    const StoredPicture padded = writers::PatternPicture(5, 3, 8, 34);
    const Bytes paddedFile = writers::WriteCp2(padded);
    // Five pixels at 8 bits leave 3 bytes of padding in an 8-byte row, so losing 3 bytes costs no
    // pixel and the expected picture is the original.
    shows("stored CP2 missing only its last row's padding: the whole picture", Cut(paddedFile, paddedFile.size() - 3), padded);

    // Compressed rows.
    const StoredPicture z = writers::PatternPicture(6, 5, 16, 33);
    const Bytes zFile = writers::WriteCp2(z, PixelBlock::Compressed);
    // The stream bytes are complete here and only the length word is out of range, so the result
    // depends on how that word is treated.
    for (int32_t streamLength : {0, -1, INT32_MIN}) {
        const Bytes image = Cp2WithStream(z, streamLength, writers::EncodePixelStream(z.rows));
        shows("streamLength " + std::to_string(streamLength), image, ExpandedAsFarAsThere(z, image));
    }
    Bytes topLine;  // the first row as literals, a zero byte as the two-byte zero literal
    for (int32_t k = 0; k < z.rowLength; ++k) {
        const uint8_t b = z.rows[static_cast<size_t>(k)];
        // A zero byte opens a back-copy in this stream, so a literal zero is written twice: 05 00
        // 07 becomes 05 00 00 07.
        if (b == 0) topLine.push_back(0);
        topLine.push_back(b);
    }
    StoredPicture top = z;
    std::fill(top.rows.begin() + z.rowLength, top.rows.end(), 0);
    shows("a stream of the top line only", Cp2WithStream(z, static_cast<int32_t>(topLine.size()), topLine), top);
    // The cuts fall near the stream's end, after 9 and after 1 of its bytes, and at 36, where the
    // length word is whole but the stream has not begun.
    for (size_t length : {zFile.size() - 1, zFile.size() - 7, size_t{40} + 9, size_t{40} + 1, size_t{36}}) {
        const Bytes image = Cut(zFile, length);
        shows("compressed CP2 cut at " + std::to_string(length), image, ExpandedAsFarAsThere(z, image));
    }
    // Rows written out by hand, zeros after them.
    auto withRows = [](StoredPicture p, const char* hex) {
        Bytes rows = testsupport::FromHex(hex);
        rows.resize(p.rows.size(), 0);
        p.rows = rows;
        return p;
    };
    const StoredPicture wide = writers::PatternPicture(4, 2, 24, 35), line = writers::PatternPicture(4, 1, 24, 36);
    // In 00 02 09 00 the count is 2 and the distance 9, but only 6 bytes have been written, so the
    // copy would start 3 bytes before the picture. Expansion stops there, and the final literal 07
    // must not appear.
    shows("six literals, then a back-copy reaching before the start",
          Cp2WithStream(wide, 11, testsupport::FromHex("01 02 03 04 05 06 00 02 09 00 07")),
          withRows(wide, "01 02 03 04 05 06"));
    // A length of 2 covers only 41 00, yet the copy that starts there takes its count 3 and
    // distance 1 from the bytes beyond. It repeats 41 three times, which gives four with the
    // literal.
    shows("streamLength 2: the back-copy beginning at byte 1 is read whole",
          Cp2WithStream(line, 2, testsupport::FromHex("41 00 03 01 00")), withRows(line, "41 41 41 41"));

    // SZDD containers made by mscompress, cut; and a CP2 in our own container.
    const std::pair<StoredPicture, Bytes> gmps[] = {
        {gmpfixture::Picture8(), testsupport::ReadBytes(gmpfixture::kGmp8)},
        {gmpfixture::Picture24(), testsupport::ReadBytes(gmpfixture::kGmp24)},
    };
    for (const auto& [p, gmp] : gmps) {
        // Also guards the fixed cuts below, which need up to 54 bytes to be there.
        ASSERT_GT(gmp.size(), 100u) << "the mscompress fixtures are missing (pictplug_fixture_gmp)";
        // The rows come last in a CMP, so their offset is the file size less the row bytes; this
        // holds with and without a colour table.
        const size_t rowsAt = writers::WriteCmp(p).size() - p.rows.size();
        // The shortest cut leaves 40 stream bytes after the 14-byte container header. Even if all
        // were literals they would give 35 content bytes, enough for the 32-byte inner header, so
        // the picture must still decode.
        for (size_t length : {gmp.size() - 1, gmp.size() * 3 / 4, gmp.size() / 2, gmp.size() / 4, size_t{14 + 40}}) {
            const Bytes cut = Cut(gmp, length);
            shows(std::to_string(p.bitDepth) + "-bit GMP cut at " + std::to_string(length), cut,
                  AsFarAsThere(p, ExpandedContent(cut), 32, rowsAt));
        }
        cases.push_back({std::to_string(p.bitDepth) + "-bit GMP cut inside its inner header", Cut(gmp, 14 + 16), false, {}});
    }
    const Bytes cp2Szdd = writers::WriteSzdd(writers::WriteCp2(z));
    for (size_t length : {cp2Szdd.size() - 2, cp2Szdd.size() / 2}) {
        const Bytes cut = Cut(cp2Szdd, length);
        // The 16-bit picture has no colour table, so the table offset 0 has no effect and the rows
        // follow the 32-byte header directly.
        shows("CP2 in SZDD cut at " + std::to_string(length), cut, AsFarAsThere(z, ExpandedContent(cut), 0, 32));
    }

    for (const EarlyEnd& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::TempPath("early-end.pic");
        testsupport::WriteBytes(path, c.file);
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "memory");
            const auto before = testsupport::CurrentResources();
            HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
            const int32_t result =
                fromFile ? Pict().getPicture(path.c_str(), 0, INPUT_FILE, &info, &bits, nullptr, 0)
                         : Pict().getPicture(reinterpret_cast<const char*>(c.file.data()), static_cast<int32_t>(c.file.size()),
                                       INPUT_MEMORY, &info, &bits, nullptr, 0);
            if (!c.decodes) {
                EXPECT_EQ(result, RESULT_UNKNOWN_FORMAT);
                EXPECT_EQ(info, kUntouchedHandle);
                EXPECT_EQ(bits, kUntouchedHandle);
                EXPECT_NOTHING_LEAKED(before);
                // A refused picture has produced no blocks; going on would pass the start values
                // to LocalFree.
                continue;
            }
            // Fatal, because the handles below are only real blocks after a success.
            ASSERT_EQ(result, RESULT_OK);
            EXPECT_EQ(testsupport::BlockBytes(info), expected::InfoBlock(c.shown));
            EXPECT_EQ(testsupport::BlockBytes(bits), expected::BitsBlock(c.shown));
            EXPECT_EQ(LocalFree(info), nullptr);
            EXPECT_EQ(LocalFree(bits), nullptr);
            EXPECT_NOTHING_LEAKED(before);
        }
    }
}

TEST_F(PictPlug, DecodingFailuresLeaveTheHostsVariables) {
    const Bytes amp = writers::WriteAmp(writers::PatternPicture(3, 2, 24, 1));
    const std::string junkPath = testsupport::TempPath("junk.amp");
    testsupport::WriteBytes(junkPath, Bytes(100, 0x42));
    // A picture of two rows makes three progress calls, so each of them is stopped once. Call 2
    // comes when all rows are done, and even then the result is dropped and its memory released.
    for (int stopAt : {0, 1, 2}) {
        SCOPED_TRACE("stop at call " + std::to_string(stopAt));
        ProgressLog log;
        log.stopAt = stopAt;
        HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
        const auto before = testsupport::CurrentResources();
        EXPECT_EQ(Pict().getPicture(reinterpret_cast<const char*>(amp.data()), static_cast<int32_t>(amp.size()), INPUT_MEMORY,
                              &info, &bits, LogProgress, reinterpret_cast<LONG_PTR>(&log)),
                  RESULT_ABORTED);
        EXPECT_EQ(info, kUntouchedHandle);
        EXPECT_EQ(bits, kUntouchedHandle);
        EXPECT_NOTHING_LEAKED(before);
    }
    HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
    // None of these flag values is a known input kind, and the call must return before it touches
    // the null input.
    for (uint32_t flags : {2u, 3u, 7u})
        EXPECT_EQ(Pict().getPicture(nullptr, 0, flags, &info, &bits, nullptr, 0), RESULT_ABORTED) << "flags " << flags;
    EXPECT_EQ(Pict().getPicture(testsupport::TempPath("none.amp").c_str(), 0, INPUT_FILE, &info, &bits, nullptr, 0),
              RESULT_ABORTED);
    EXPECT_EQ(Pict().getPicture(junkPath.c_str(), 0, INPUT_FILE, &info, &bits, nullptr, 0), RESULT_UNKNOWN_FORMAT);
    // Every failing call above since the handles were set shares them, so a single check covers
    // all.
    EXPECT_EQ(info, kUntouchedHandle);
    EXPECT_EQ(bits, kUntouchedHandle);
    EXPECT_EQ(Pict().getPreview(nullptr, 0, 0, nullptr, nullptr, nullptr, 0), RESULT_NOT_IMPLEMENTED);
    // The user data 1 is no valid ProgressLog: the call only works because the preview returns
    // without ever calling back.
    EXPECT_EQ(Pict().getPreview(junkPath.c_str(), 5, 7, &info, &bits, LogProgress, 1), RESULT_NOT_IMPLEMENTED);
}

}  // namespace
