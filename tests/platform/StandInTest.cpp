// The Win32 stand-in behaves as the plug-ins rely on kernel32 and LZ32 to behave.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ArchiveWriter.h"
#include "SeededRandom.h"
#include "StandInControl.h"
#include "TestSupport.h"

using testsupport::Bytes;

namespace {

// Checks the emulated kernel32 and LZ32 calls through their ordinary API names, with the standin
// functions arming failures and reading counters. The fixture starts each test with no faults and
// fresh counters, records what is open or allocated, and compares that again at the end, so a test
// must give back whatever it takes. File tests write their input first and then go through real
// handles. The LZ32 tests reuse the fixture and read SZDD or plain files through LZ handles.
HANDLE OpenRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// About six bytes in seven come from the four letters a to d, so short runs repeat often, and the
// rest can take any value. Tests pass a fixed seed and keep the result to compare against.
Bytes Pattern(size_t n, uint32_t seed) {
    testsupport::SeededRandom rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return b;
}

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ClearFaults();
        standin::ResetCounters();
        // Tests compare against this baseline plus what they opened, not against absolute counts.
        before_ = testsupport::CurrentResources();
    }
    // GoogleTest runs this even when a failed ASSERT has left the test body early, so such a
    // failure can also report a leak.
    void TearDown() override {
        standin::ClearFaults();
        EXPECT_NOTHING_LEAKED(before_);
    }
    testsupport::Resources before_;
};

TEST_F(StandIn, FileHandlesAreSmallNumbersAndReadsStopAtTheEnd) {
    std::string path = testsupport::TempPath("ten.bin");
    testsupport::WriteBytes(path, Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Both opens ask for read access and share reading, so the two handles can be live at once.
    HANDLE a = OpenRead(path), b = OpenRead(path);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    for (HANDLE h : {a, b}) {
        auto v = reinterpret_cast<uintptr_t>(h);
        EXPECT_LT(v, 0x10000u);
        EXPECT_EQ(v % 4, 0u);
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(GetFileSize(a, nullptr), 10u);
    EXPECT_EQ(SetFilePointer(a, 7, nullptr, FILE_BEGIN), 7u);
    uint8_t buf[8] = {};
    // Starts at a value no read here can give, so the check proves the call wrote the count. From
    // position 7 of 10, a request for 8 bytes yields 3.
    DWORD got = 99;
    EXPECT_TRUE(ReadFile(a, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buf[0], 7);
    EXPECT_TRUE(ReadFile(a, buf, 8, &got, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(got, 0u);
    // A position before the start is refused and the position stays.
    EXPECT_EQ(SetFilePointer(a, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // Moving by 0 from the current position only reports it. It is still 10, so the refused move
    // to 10 - 20 = -10 changed nothing.
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 10u);
    EXPECT_EQ(testsupport::CurrentResources().files, before_.files + 2);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(CloseHandle(a));
}

TEST_F(StandIn, OpenRefusesMissingFilesAndFolders) {
    EXPECT_EQ(OpenRead(testsupport::TempPath("missing.bin")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenRead(testsupport::TempDir()), INVALID_HANDLE_VALUE);
    // LZ32 reports failure as a negative number, not as INVALID_HANDLE_VALUE, so the sign is what
    // counts.
    INT lz = LZOpenFileA(const_cast<char*>(testsupport::TempDir().c_str()), nullptr, OF_READ);
    EXPECT_LT(lz, 0);
}

TEST_F(StandIn, WriteCreateAlwaysReplacesAndSetEndOfFileCuts) {
    std::string path = testsupport::TempPath("out.bin");
    // The old content is longer than the new, so bytes left over from it would show up in the
    // final comparison.
    testsupport::WriteBytes(path, Bytes(100, 0xEE));
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, "abcdef", 6, &put, nullptr));
    EXPECT_EQ(put, 6u);
    // SetEndOfFile cuts at the current position. Writing left it at 6; moving it back to 4 drops
    // the e and the f.
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    EXPECT_EQ(testsupport::ReadBytes(path), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StandIn, MovableBlocksHaveHandlesLockCountsAndStartZeroWithLhnd) {
    HLOCAL h = LocalAlloc(LHND, 64);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalSize(h), 64u);
    auto* p = static_cast<uint8_t*>(LocalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);  // a movable block's handle is not its address
    EXPECT_EQ(Bytes(p, p + 64), Bytes(64, 0));
    // The second lock gives the same address and raises the lock count to 2, yet the counter below
    // rises by only one because it counts blocks, not locks.
    EXPECT_EQ(LocalLock(h), p);
    EXPECT_EQ(standin::LockedLocalBlocks(), before_.lockedBlocks + 1);
    EXPECT_TRUE(LocalUnlock(h));    // still locked once
    // FALSE here means the count reached zero, not that the call failed. The next call returns
    // FALSE too, so the return value alone does not tell the two cases apart.
    EXPECT_FALSE(LocalUnlock(h));   // now unlocked
    EXPECT_FALSE(LocalUnlock(h));   // not locked at all
    EXPECT_EQ(standin::LockedLocalBlocks(), before_.lockedBlocks);
    // LocalFree returns null on success and hands the handle back on failure.
    EXPECT_EQ(LocalFree(h), nullptr);
    EXPECT_EQ(LocalFree(h), h);     // freed blocks stay invalid
    EXPECT_EQ(LocalLock(h), nullptr);

    HLOCAL raw = LocalAlloc(LMEM_MOVEABLE, 4);  // without LMEM_ZEROINIT the bytes are not zero
    auto* q = static_cast<uint8_t*>(LocalLock(raw));
    // The fixed non-zero fill exposes code that expects zeroed memory without asking for it.
    EXPECT_EQ(q[0], 0xCD);
    LocalUnlock(raw);
    LocalFree(raw);
}

TEST_F(StandIn, EmptyMovableBlockCannotBeLockedAsOnWindows) {
    HLOCAL h = LocalAlloc(LHND, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalSize(h), 0u);
    // A null from LocalLock does not mean the handle is bad: the empty block is still valid and
    // must still be freed.
    EXPECT_EQ(LocalLock(h), nullptr);
    EXPECT_EQ(LocalFree(h), nullptr);
    EXPECT_EQ(LocalAlloc(LHND, 0x80000000u), nullptr);  // more than a 32-bit process gets
}

TEST_F(StandIn, FaultsFailTheNthCallOnlyAndAreCounted) {
    std::string path = testsupport::TempPath("f.bin");
    testsupport::WriteBytes(path, Bytes(16, 1));
    // With n = 2 the first open works, the second fails and the third works again. The failed call
    // is counted as well, hence 3 below.
    standin::FailNth(standin::Fault::CreateFile, 2);
    HANDLE first = OpenRead(path);
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenRead(path), INVALID_HANDLE_VALUE);
    HANDLE third = OpenRead(path);
    EXPECT_NE(third, INVALID_HANDLE_VALUE);
    EXPECT_EQ(standin::CallCount(standin::Fault::CreateFile), 3);

    standin::FailNth(standin::Fault::ReadFile, 1);
    uint8_t buf[16];
    DWORD got = 5;
    EXPECT_FALSE(ReadFile(first, buf, 16, &got, nullptr));
    EXPECT_EQ(got, 0u);
    // The fault is used up by one call, so the same read now succeeds. It also fills the buffer
    // that the writes further down send.
    EXPECT_TRUE(ReadFile(first, buf, 16, &got, nullptr));
    CloseHandle(first);
    CloseHandle(third);

    standin::FailNth(standin::Fault::LocalAlloc, 1);
    EXPECT_EQ(LocalAlloc(LHND, 8), nullptr);
    HLOCAL h = LocalAlloc(LHND, 8);
    // A failed lock leaves the block allocated and unlocked, so it is freed in the normal way.
    standin::FailNth(standin::Fault::LocalLock, 1);
    EXPECT_EQ(LocalLock(h), nullptr);
    LocalFree(h);

    standin::FailNth(standin::Fault::WorkBuffer, 1);
    // The WorkBuffer fault acts on HeapAlloc, and blocks from it are counted apart from LocalAlloc
    // blocks.
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
    void* w = HeapAlloc(GetProcessHeap(), 0, 8);
    EXPECT_EQ(standin::LiveWorkBuffers(), before_.workBuffers + 1);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, w));

    standin::FailNth(standin::Fault::LzOpenFile, 1);
    EXPECT_LT(LZOpenFileA(const_cast<char*>(path.c_str()), nullptr, OF_READ), 0);

    HANDLE out = CreateFileA(testsupport::TempPath("w.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    standin::FailNth(standin::Fault::ShortWrite, 1);
    DWORD put = 0;
    // A short write reports success but stores only half, 8 of 16 bytes, so a caller has to
    // compare the count as well as the result. The WriteFile fault below fails outright and sets
    // the count to 0.
    EXPECT_TRUE(WriteFile(out, buf, 16, &put, nullptr));
    EXPECT_EQ(put, 8u);
    standin::FailNth(standin::Fault::WriteFile, 1);
    EXPECT_FALSE(WriteFile(out, buf, 16, &put, nullptr));
    EXPECT_EQ(put, 0u);
    CloseHandle(out);
}

// LZ32 reads an SZDD container as its expanded content.
class StandInLz32 : public StandIn {
protected:
    INT Open(const std::string& path) { return LZOpenFileA(const_cast<char*>(path.c_str()), &of_, OF_READ); }
    // Returns just the bytes LZRead delivered. An error code is negative and becomes an empty
    // result, so callers cannot tell it from the end of the content.
    Bytes Read(INT h, int n) {
        Bytes b(static_cast<size_t>(n), 0);
        int got = LZRead(h, reinterpret_cast<char*>(b.data()), n);
        b.resize(static_cast<size_t>(got < 0 ? 0 : got));
        return b;
    }
    OFSTRUCT of_{};
};

TEST_F(StandInLz32, ReadsExpandedContentInAnyPiecesAndSeeksBothWays) {
    const Bytes content = Pattern(50000, 7);
    std::string path = testsupport::TempPath("p.bi_");
    testsupport::WriteBytes(path, writers::WriteSzdd(content));
    INT h = Open(path);
    ASSERT_GE(h, 0);
    Bytes all;
    // These pieces add up to 4121 bytes. The loop below takes the other 45879 as 45 reads of 999
    // and one of 924, then stops on an empty read.
    for (int piece : {1, 3, 7, 4096, 1, 13}) {
        Bytes b = Read(h, piece);
        all.insert(all.end(), b.begin(), b.end());
    }
    while (true) {
        Bytes b = Read(h, 999);
        if (b.empty()) break;
        all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(all, content);
    // Reading left the position at 50000, so 49999 is the only forward move, made from position 1;
    // the others go back.
    for (LONG at : {40000, 12, 0, 49999, 33333}) {  // forward and backward
        EXPECT_EQ(LZSeek(h, at, 0), at);
        EXPECT_EQ(Read(h, 1), Bytes{content[static_cast<size_t>(at)]}) << at;
    }
    // A seek past the expanded size is refused and the target stays where it was.
    EXPECT_EQ(LZSeek(h, 100, 0), 100);
    EXPECT_EQ(LZSeek(h, 50001, 0), LZERROR_BADVALUE);
    EXPECT_EQ(Read(h, 2), (Bytes{content[100], content[101]}));
    EXPECT_EQ(std::string(of_.szPathName), path);
    EXPECT_EQ(standin::OpenLzHandles(), before_.lzHandles + 1);
    LZClose(h);
}

TEST_F(StandInLz32, ExpandsOnlyAsFarAsTheReadsReach) {
    const Bytes content = Pattern(1 << 20, 9);
    std::string path = testsupport::TempPath("big.bi_");
    testsupport::WriteBytes(path, writers::WriteSzdd(content));
    // Reset after the input file is written, so only the LZ calls below are measured.
    standin::ResetCounters();
    INT h = Open(path);
    EXPECT_EQ(LZSeek(h, 32, 0), 32);
    EXPECT_EQ(Read(h, 64), Bytes(content.begin() + 32, content.begin() + 96));
    LZClose(h);
    // The 32 bytes skipped by the seek are expanded too, since later data may refer back to them:
    // 32 + 64 = 96.
    EXPECT_EQ(standin::LzBytesExpanded(), 96u);
    EXPECT_LE(standin::FileBytesRead(), 14u + (1u << 16));  // the header and one input chunk
}

TEST_F(StandInLz32, WindowStartsAsSpacesAndPlainFilesReadThrough) {
    // Flag 0: a reference to position 0, length 3, before anything was written: three spaces.
    std::string path = testsupport::TempPath("spaces.bi_");
    testsupport::WriteBytes(path, testsupport::FromHex("53 5A 44 44 88 F0 27 33 41 5F 03 00 00 00 00 00 00"));
    INT h = Open(path);
    EXPECT_EQ(Read(h, 10), (Bytes{' ', ' ', ' '}));
    LZClose(h);

    std::string plain = testsupport::TempPath("plain.bin");
    // Without an SZDD header the bytes come through unchanged, so offset 3 of 5 leaves the last
    // two.
    testsupport::WriteBytes(plain, Bytes{'C', 'L', 'A', 0, 9});
    h = Open(plain);
    ASSERT_GE(h, 0);
    EXPECT_EQ(LZSeek(h, 3, 0), 3);
    EXPECT_EQ(Read(h, 10), (Bytes{0, 9}));
    LZClose(h);
    // The handle was just closed, so the error concerns the handle and not the null buffer.
    EXPECT_EQ(LZRead(h, nullptr, 1), LZERROR_BADINHANDLE);
}

TEST_F(StandInLz32, TruncatedStreamEndsEarly) {
    const Bytes content = Pattern(3000, 3);
    Bytes szdd = writers::WriteSzdd(content);
    // Half the file is gone, but the header survives and still states 3000 bytes.
    szdd.resize(szdd.size() / 2);
    std::string path = testsupport::TempPath("cut.bi_");
    testsupport::WriteBytes(path, szdd);
    INT h = Open(path);
    Bytes got = Read(h, 3000);
    EXPECT_LT(got.size(), content.size());
    // What does come out must be a true prefix of the content, with no filler for the missing
    // part.
    EXPECT_EQ(got, Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(got.size())));
    EXPECT_EQ(LZSeek(h, 2999, 0), 2999);  // within the header's size: allowed
    EXPECT_EQ(Read(h, 1).size(), 0u);     // but nothing there
    LZClose(h);
}

}  // namespace
