// LZ32 read through the calls archplug makes (LZOpenFileA, LZSeek, LZRead, LZClose): natively
// the stand-in, on win32 Wine's real lz32. The same containers, the same reads, the same
// expected content; where the two differ the case says so and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "SzddFixtures.h"
#include "SzddFormat.h"
#include "TestSupport.h"
#include "Win32Api.h"

namespace {

using szddfixtures::Slice;
using testsupport::Bytes;

class LzFile {
public:
    explicit LzFile(const std::string& path) {
        OFSTRUCT scratch{};
        std::string name = path;
        handle_ = LZOpenFileA(name.data(), &scratch, OF_READ);
    }
    ~LzFile() {
        if (handle_ >= 0) LZClose(handle_);
    }
    bool IsOpen() const { return handle_ >= 0; }
    INT Handle() const { return handle_; }
    LONG Seek(LONG offset) { return LZSeek(handle_, offset, 0); }
    // One LZRead of `count` bytes; what it delivered.
    Bytes Read(INT count) {
        Bytes out(static_cast<size_t>(count) + 1, 0xA5);
        const INT got = LZRead(handle_, reinterpret_cast<LPSTR>(out.data()), count);
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return out;
    }

private:
    INT handle_ = -1;
};

// Reads `path` in chunks whose sizes cycle through `sizes`, to the end.
Bytes ReadAll(LzFile& file, std::initializer_list<INT> sizes) {
    Bytes all;
    for (size_t k = 0;; ++k) {
        const INT n = *(sizes.begin() + static_cast<std::ptrdiff_t>(k % sizes.size()));
        Bytes part = file.Read(n);
        all.insert(all.end(), part.begin(), part.end());
        if (part.size() < static_cast<size_t>(n)) break;
    }
    return all;
}

// Every read pattern of the test on one container whose expanded content is `content`.
void CheckReads(const std::string& path, const Bytes& content) {
    const auto before = testsupport::CurrentResources();
    {
        LzFile file(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(ReadAll(file, {7, 1000, 13, 4099, 1}), content) << "odd-sized reads";
        EXPECT_EQ(file.Read(10).size(), 0u) << "a read after the end delivers nothing";
    }
    {
        LzFile file(path);
        EXPECT_EQ(ReadAll(file, {4097, 20000, 3, 65537}), content) << "large reads, each going on from the last";
        // After a large read, a seek forward expands on from where it ended and drops the bytes.
        const auto size = static_cast<LONG>(content.size());
        EXPECT_EQ(file.Seek(0), 0);
        EXPECT_EQ(file.Read(size / 2), Slice(content, 0, content.size() / 2));
        EXPECT_EQ(file.Seek(size / 2 + 4000), size / 2 + 4000);
        EXPECT_EQ(file.Read(300), Slice(content, content.size() / 2 + 4000, 300)) << "after a large read and a seek";
    }
    {
        LzFile file(path);
        Bytes bytes;
        const size_t n = std::min<size_t>(content.size(), 5000);
        for (size_t k = 0; k < n; ++k) {
            Bytes one = file.Read(1);
            ASSERT_EQ(one.size(), 1u) << "at " << k;
            bytes.push_back(one[0]);
        }
        EXPECT_EQ(bytes, Slice(content, 0, n)) << "1-byte reads";
    }
    {
        LzFile file(path);
        const auto size = static_cast<LONG>(content.size());
        // Forward into the middle, then back near the start, then forward again past what was read.
        for (LONG at : {size / 2, size / 8, size - size / 3, LONG{0}, size - 5}) {
            if (at < 0) continue;
            EXPECT_EQ(file.Seek(at), at);
            EXPECT_EQ(file.Read(300), Slice(content, static_cast<size_t>(at), 300)) << "after a seek to " << at;
        }
        // To the end exactly: nothing to read.
        EXPECT_EQ(file.Seek(size), size);
        EXPECT_EQ(file.Read(10).size(), 0u);
        // Past the end: refused, LZERROR_BADVALUE, and the next read goes on from where the
        // handle stood (the end), in both.
        EXPECT_EQ(file.Seek(0), 0);
        EXPECT_EQ(file.Read(3), Slice(content, 0, 3));
        EXPECT_EQ(file.Seek(size + 10), LZERROR_BADVALUE);
        EXPECT_EQ(file.Read(4), Slice(content, 3, 4)) << "a refused seek leaves the position";
    }
    EXPECT_NOTHING_LEAKED(before);
}

TEST(Lz32Peer, MscompressContainersReadAsTheirContent) {
    if (!szddfixtures::HaveFixtures()) GTEST_SKIP() << szddfixtures::MissingFixturesMessage();
    for (const auto& fixture : szddfixtures::MscompressFixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string path = szddfixtures::FixturePath(fixture.name, "sz");
        if (fixture.holdsContent) {
            CheckReads(path, szddfixtures::ReadFixture(fixture.name, "bin"));
            continue;
        }
        // mscompress mangled the file (under 16 bytes). LZ32 reads what the stream holds, as
        // msexpand does, even past the header's expandedSize (the empty file's stream holds
        // one byte): Wine and the stand-in alike.
        LzFile file(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(ReadAll(file, {7, 1}), szddfixtures::ReadFixture(fixture.name, "msx"));
    }
}

TEST(Lz32Peer, OurWriterContainersReadAsTheirContent) {
    using szddfixtures::Payload;
    for (Payload kind : {Payload::Text, Payload::Bitmap, Payload::Random}) {
        for (writers::SzddEncoding encoding : {writers::SzddEncoding::Compress, writers::SzddEncoding::Literals}) {
            SCOPED_TRACE(std::string(szddfixtures::PayloadName(kind)) +
                         (encoding == writers::SzddEncoding::Compress ? ", compressed" : ", literals"));
            const Bytes content = szddfixtures::MakePayload(kind, 30000);
            const std::string path = testsupport::TempPath("writer.sz");
            testsupport::WriteBytes(path, writers::WriteSzdd(content, encoding));
            CheckReads(path, content);
        }
    }
}

TEST(Lz32Peer, PlainFileReadsThroughUnchanged) {
    const Bytes content = szddfixtures::MakePayload(szddfixtures::Payload::Text, 9000);
    const std::string path = testsupport::TempPath("plain.txt");
    testsupport::WriteBytes(path, content);
    LzFile file(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(ReadAll(file, {7, 1000, 13}), content);
}

// A container cut short: each read delivers the content's next bytes as far as the stream
// holds them, and leaves the rest of its buffer as it was (the archive plug-in's blocks keep
// their zeros there).
TEST(Lz32Peer, CutStreamDeliversWhatItHoldsAndNoMore) {
    constexpr uint8_t kUntouched = 0xA5;
    const Bytes content = szddfixtures::MakePayload(szddfixtures::Payload::Bitmap, 200000);
    Bytes container = writers::WriteSzdd(content);
    container.resize(container.size() * 2 / 3);
    const std::string path = testsupport::TempPath("cut.sz");
    testsupport::WriteBytes(path, container);
    for (const INT first : {INT{0}, INT{5000}}) {
        SCOPED_TRACE(first);
        LzFile file(path);
        ASSERT_TRUE(file.IsOpen());
        const Bytes head = file.Read(first);
        ASSERT_EQ(head.size(), static_cast<size_t>(first));
        Bytes rest(content.size() - head.size(), kUntouched);
        const INT got = LZRead(file.Handle(), reinterpret_cast<LPSTR>(rest.data()), static_cast<INT>(rest.size()));
        ASSERT_GT(got, 0);
        ASSERT_LT(static_cast<size_t>(got), rest.size());
        EXPECT_EQ(Bytes(rest.begin(), rest.begin() + got), Slice(content, head.size(), static_cast<size_t>(got)));
        EXPECT_EQ(std::count(rest.begin() + got, rest.end(), kUntouched), static_cast<std::ptrdiff_t>(rest.size()) - got)
            << "bytes written past the " << got << " delivered";
    }
}

// A literal 'A', then a reference to window position 0x000 of length 4, before anything is
// written there: LZ32 starts its window as spaces, ExpandLzss as zeros (the plug-ins' rule).
TEST(Lz32Peer, WindowBeforeWriteIsSpacesInLz32AndZerosInExpandLzss) {
    const Bytes stream = testsupport::FromHex("01 41 00 01");
    Bytes container = writers::WriteSzdd({}, writers::SzddEncoding::Literals);
    container[kSzddExpandedSizeOffset] = 5;
    container.insert(container.end(), stream.begin(), stream.end());
    const std::string path = testsupport::TempPath("window.sz");
    testsupport::WriteBytes(path, container);

    LzFile file(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(testsupport::ToHex(file.Read(5)), "41 20 20 20 20") << (testsupport::HaveStandIn() ? "stand-in" : "Wine");

    Bytes ours(5, 0xA5);
    ExpandLzss(stream.data(), static_cast<uint32_t>(stream.size()), ours.data(), 5);
    EXPECT_EQ(testsupport::ToHex(ours), "41 00 00 00 00");
}

}  // namespace

namespace {

constexpr int kLz32TableSize = 16;

// A container of `content`, whose raw bytes are `container`.
struct TableFixture {
    Bytes content = szddfixtures::MakePayload(szddfixtures::Payload::Text, 3000);
    Bytes container = writers::WriteSzdd(content);
    std::string path = testsupport::TempPath("table.sz");
    TableFixture() { testsupport::WriteBytes(path, container); }
};

// LZ32 keeps its open containers in a table of 16. The 17th open does not fail: it hands back
// the plain file, behind the header it has read, and reads give the container's raw bytes.
// Its expanded size is then the file's: LZSeek to the end reports the file's size.
TEST(Lz32Peer, FullTableHandsBackThePlainFile) {
    const TableFixture f;
    const auto before = testsupport::CurrentResources();
    {
        std::vector<std::unique_ptr<LzFile>> held;
        for (int k = 0; k < kLz32TableSize; ++k) {
            held.push_back(std::make_unique<LzFile>(f.path));
            ASSERT_TRUE(held.back()->IsOpen()) << k;
            ASSERT_EQ(held.back()->Read(8), Slice(f.content, 0, 8)) << "container " << k << " expands";
        }
        LzFile extra(f.path);
        ASSERT_TRUE(extra.IsOpen()) << "a full table is no failure of the open";
        EXPECT_EQ(extra.Read(6), Slice(f.container, kSzddHeaderSize, 6)) << "the raw bytes behind the header";
        EXPECT_EQ(extra.Seek(0), 0);
        EXPECT_EQ(extra.Read(4), Slice(f.container, 0, 4)) << "from the start: the magic itself";
        EXPECT_EQ(LZSeek(extra.Handle(), 0, 2), static_cast<LONG>(f.container.size()));
        EXPECT_EQ(LZSeek(held[0]->Handle(), 0, 2), static_cast<LONG>(f.content.size())) << "a container's end";

        // One closed container frees its entry for the next open.
        held.pop_back();
        LzFile again(f.path);
        EXPECT_EQ(again.Read(8), Slice(f.content, 0, 8));
    }
    // All closed: the table takes 16 again.
    std::vector<std::unique_ptr<LzFile>> held;
    for (int k = 0; k < kLz32TableSize; ++k) {
        held.push_back(std::make_unique<LzFile>(f.path));
        EXPECT_EQ(held.back()->Read(8), Slice(f.content, 0, 8)) << "container " << k << " after the others closed";
    }
    held.clear();
    EXPECT_NOTHING_LEAKED(before);
}

// LZ32's offsets are signed 32-bit values: a container whose expandedSize is 2 GiB or more has
// an end that no seek reaches; a seek within it still lands.
TEST(Lz32Peer, EndAtTwoGibOrMoreHasNoOffset) {
    TableFixture f;
    for (uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u}) {
        WriteLe32(f.container.data() + kSzddExpandedSizeOffset, size);
        testsupport::WriteBytes(f.path, f.container);
        LzFile file(f.path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(LZSeek(file.Handle(), 0, 2), size <= 0x7FFFFFFFu ? static_cast<LONG>(size) : LZERROR_BADVALUE)
            << std::hex << size;
        EXPECT_EQ(file.Seek(100), 100);
        EXPECT_EQ(file.Read(5), Slice(f.content, 100, 5));
    }
}

// LZ32 expands containers of compression mode 'A' only; one of another mode opens as the
// plain file, from its first byte.
TEST(Lz32Peer, ContainerOfAnotherModeOpensAsThePlainFile) {
    TableFixture f;
    f.container[kSzddModeOffset] = 'B';
    testsupport::WriteBytes(f.path, f.container);
    LzFile file(f.path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Read(4), Slice(f.container, 0, 4)) << "the raw bytes from the start";
}

}  // namespace
