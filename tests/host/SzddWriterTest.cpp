// The SZDD writer's LZSS encoder against independent readers: LZ32 (the stand-in natively,
// Wine's real LZ32 under Wine), msexpand and mscompress (native, when installed), and the
// plug-ins' own ExpandLzss.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "SeededRandom.h"
#include "SzddFormat.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::SeededRandom;

// TextLike and RandomBytes each start a new generator from this seed, so a failing input can be
// made again, and a shorter RandomBytes is the beginning of a longer one.
constexpr uint32_t kSeed = 20261218;

Bytes TextLike() {
    // Words from a small vocabulary, in lines: repeats at many distances, as in real text.
    static const char* words[] = {"picture", "archive", "the", "of", "a", "window", "stream", "entry",
                                  "header", "row", "colour", "table", "is", "and", "reads", "bytes"};
    SeededRandom rng(kSeed);
    std::string s;
    // The length is tested before a word is added, so the text ends at 40000 to 40008 bytes: the
    // longest word has 7 letters and the longest separator 2.
    while (s.size() < 40000) {
        s += words[rng() % 16];
        s += (rng() % 11 == 0) ? ".\n" : " ";
    }
    return Bytes(s.begin(), s.end());
}

Bytes BitmapLike() {
    // An 8-bit picture: bands, a flat rectangle and a disc, as a painted screen picture.
    const int w = 200, h = 150;
    Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Runs of four equal bytes, moving by one band every 8 rows. The remainder keeps v in
            // 0..63: at x = 199, y = 149 it is (49 + 18) % 64 = 3.
            int v = (x / 4 + y / 8) % 64;
            // The disc has radius 50 around (100, 75) and the values 200..207, which the bands
            // never use.
            if ((x - 100) * (x - 100) + (y - 75) * (y - 75) < 50 * 50) v = 200 + (x + y) / 16 % 8;
            // Tested last because the rectangle overlaps the disc: (59, 59) lies in both and must
            // come out as 17.
            if (x > 20 && x < 60 && y > 20 && y < 60) v = 17;
            px.push_back(static_cast<uint8_t>(v));
        }
    return px;
}

Bytes RandomBytes(size_t n) {
    SeededRandom rng(kSeed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Random bytes repeated with the given period: the only matches lie exactly `period` back.
Bytes Periodic(size_t period, size_t n) {
    const Bytes unit = RandomBytes(period);
    Bytes b(n);
    // The last copy may be partial: 12000 bytes at period 4095 are two whole units and 3810 bytes
    // of a third.
    for (size_t i = 0; i < n; ++i) b[i] = unit[i % period];
    return b;
}

struct Input {
    const char* name;
    // A function rather than the bytes, so an input is built only when a test reaches it.
    std::function<Bytes()> make;
};

const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = {
        {"text", TextLike},
        {"bitmap", BitmapLike},
        {"random", [] { return RandomBytes(30000); }},
        {"zeros", [] { return Bytes(20000, 0); }},
        {"spaces", [] { return Bytes(5000, ' '); }},  // the byte LZ32's window starts with
        {"empty", [] { return Bytes{}; }},
        {"one byte", [] { return Bytes{0x41}; }},
        {"period 4095", [] { return Periodic(4095, 12000); }},  // matches at nearly the window size
        {"period 4096", [] { return Periodic(4096, 12000); }},  // exactly the window size
        {"period 4097", [] { return Periodic(4097, 12000); }},  // just out of reach
        {"archive", [] {
             return writers::WriteArchive(writers::ArchiveFlavor::Cla,
                                          {{"A.TXT", Bytes(3000, 'x')}, {"B.BIN", RandomBytes(500)}});
         }},
    };
    return inputs;
}

// Walks the stream and reports the first reference that names a window position the stream
// has not written yet (-1 when there is none), and the expanded length.
std::pair<long, size_t> FirstUnwrittenReference(const Bytes& stream) {
    // One mark for each of the 4096 window positions. A reader may fill its window with any byte
    // before it starts, so only marked positions hold the same value for all readers.
    std::vector<bool> written(4096, false);
    // Writing starts 16 bytes before the end of the window, so the seventeenth output byte lands
    // at position 0.
    size_t w = 0xFF0, out = 0, i = 0;
    while (i < stream.size()) {
        // The flags cover up to eight items, lowest bit first: a set bit is one literal byte, a
        // clear bit a two-byte reference. The stream may end inside a group, so the inner loop
        // tests the length too.
        const uint8_t flags = stream[i++];
        for (int bit = 0; bit < 8 && i < stream.size(); ++bit) {
            if (flags & (1u << bit)) {
                written[w] = true;
                w = (w + 1) & 0xFFF;
                ++out, ++i;
                continue;
            }
            // A reference with only its first byte left counts as bad at its own offset.
            if (i + 2 > stream.size()) return {static_cast<long>(i), out};
            // The first byte holds the low 8 bits of the position, the high half of the second
            // byte the upper 4. F0 F0 gives 0x0F0 | 0xF00 = 0xFF0, and its low half 0 gives length
            // 3.
            size_t p = stream[i] | ((stream[i + 1] & 0xF0u) << 4);
            const size_t len = (stream[i + 1] & 0x0Fu) + 3;
            for (size_t k = 0; k < len; ++k) {
                // Tested byte by byte, since a reference may read what it has just written itself.
                // After one literal at 0xFF0, a reference to 0xFF0 of length 18 is valid: each
                // step marks the position that the next one reads.
                if (!written[p]) return {static_cast<long>(i), out};
                written[w] = true;
                p = (p + 1) & 0xFFF;
                w = (w + 1) & 0xFFF;
                ++out;
            }
            i += 2;
        }
    }
    return {-1, out};
}

Bytes ReadThroughLz32(const std::string& path, size_t expected) {
    OFSTRUCT of{};
    // LZOpenFileA takes a writable char pointer, so it gets a copy of the path.
    std::string name = path;
    INT lz = LZOpenFileA(name.data(), &of, OF_READ);
    if (lz < 0) return {};
    // The 16 spare bytes let a stream that expands too far show up as a longer result instead of
    // being cut at the expected size.
    Bytes out(expected + 16, 0xEE);
    INT n = LZRead(lz, reinterpret_cast<LPSTR>(out.data()), static_cast<INT>(out.size()));
    LZClose(lz);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The Linux machine's own programs; a test program under Wine cannot start them.
bool HaveTool(const char* tool) {
    // HaveStandIn is asked first, so under Wine no shell command is started.
    return testsupport::HaveStandIn() &&
           std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SzddWriter, EveryReaderGetsTheInputBack) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const Bytes content = input.make();
        const Bytes szdd = writers::WriteSzdd(content);
        // FirstUnwrittenReference and ExpandLzss take the bare stream, without the SZDD header.
        const Bytes stream(szdd.begin() + kSzddStreamOffset, szdd.end());

        auto [badAt, expanded] = FirstUnwrittenReference(stream);
        EXPECT_EQ(badAt, -1) << "reference to an unwritten window byte at stream offset " << badAt;
        EXPECT_EQ(expanded, content.size());

        // Eight bytes more than the content, all 0xEE: the expander is told of the larger room,
        // and the marks must survive.
        Bytes ours(content.size() + 8, 0xEE);
        ExpandLzss(stream.data(), static_cast<uint32_t>(stream.size()), ours.data(), static_cast<uint32_t>(ours.size()));
        EXPECT_EQ(Bytes(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(content.size())), content);
        EXPECT_EQ(Bytes(ours.begin() + static_cast<std::ptrdiff_t>(content.size()), ours.end()), Bytes(8, 0xEE))
            << "the stream expands to more than its content";

        // The three periodic inputs have the same length and so share a name, which works because
        // each file is read before the next is written.
        const std::string path = testsupport::TempPath(std::string("lz32-") + std::to_string(content.size()) + ".bi_");
        testsupport::WriteBytes(path, szdd);
        EXPECT_EQ(ReadThroughLz32(path, content.size()), content) << "LZ32 reads other bytes";

        if (HaveTool("msexpand")) {
            const std::string back = path + ".out";
            ASSERT_EQ(std::system(("msexpand < '" + path + "' > '" + back + "' 2>/dev/null").c_str()), 0);
            EXPECT_EQ(testsupport::ReadBytes(back), content) << "msexpand reads other bytes";
        }
    }
}

TEST(SzddWriter, AnArchiveStreamBeginsWithTheLiteralsCla) {
    const Bytes archive = writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"X", Bytes(100, 'C')}});
    const Bytes szdd = writers::WriteSzdd(archive);
    // One flag byte and three literals must be there before the lines below index them.
    ASSERT_GE(szdd.size(), kSzddStreamOffset + 4);
    // The three lowest flag bits stand for the first three items, so 7 means that the archive's
    // first three bytes follow as they are.
    EXPECT_EQ(szdd[kSzddStreamOffset] & 7, 7);
    EXPECT_EQ(std::string(szdd.begin() + kSzddStreamOffset + 1, szdd.begin() + kSzddStreamOffset + 4), "CLA");
    EXPECT_EQ(ReadLe32(szdd.data() + kSzddExpandedSizeOffset), archive.size());
}

TEST(SzddWriter, CompressesAtLeastAsWellAsMscompress) {
    if (!testsupport::HaveStandIn()) GTEST_SKIP() << "mscompress is a program of the Linux machine: not run under Wine";
    if (!HaveTool("mscompress")) GTEST_SKIP() << "mscompress is not installed";
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const Bytes content = input.make();
        const std::string path = testsupport::TempPath("peer.bin");
        testsupport::WriteBytes(path, content);
        // The name is the same for every input, so an output left from the round before could
        // otherwise be measured in place of this one.
        std::remove((path + "_").c_str());
        ASSERT_EQ(std::system(("mscompress '" + path + "' >/dev/null 2>&1").c_str()), 0);
        const size_t theirs = testsupport::ReadBytes(path + "_").size();
        const size_t ours = writers::WriteSzdd(content).size();
        std::printf("%-12s %7zu bytes: ours %7zu, mscompress %7zu\n", input.name, content.size(), ours, theirs);
        EXPECT_LE(ours, theirs);
    }
}

}  // namespace
