// archplug through its exports, the way the host calls them: natively against archplug.so
// over the stand-in, and under Wine against the real archplug.SPI with the real kernel32 and
// LZ32. Compressed archives come from mscompress (made at build time) and from our writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PluginModules.h"
#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::kUntouchedHandle;
using writers::ArchiveEntry;
using writers::ArchiveFlavor;
using Entries = std::vector<ArchiveEntry>;


class ArchContract : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Arch().Whole());
        before_ = testsupport::CurrentResources();
    }
    void TearDown() override { EXPECT_NOTHING_LEAKED(before_); }
    testsupport::Resources before_;
};

std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = testsupport::TempPath(name);
    testsupport::WriteBytes(path, bytes);
    return path;
}

const char* AsSource(const Bytes& image) { return reinterpret_cast<const char*>(image.data()); }

using testsupport::HostImage;

struct Listing {
    int32_t result = -99;
    Bytes block;
};

Listing List(const char* source, uint32_t flags, int32_t offsetOrLength = 0) {
    Listing l;
    HLOCAL handle = kUntouchedHandle;
    l.result = Arch().getArchiveInfo(source, offsetOrLength, flags, &handle);
    if (l.result == RESULT_OK) {
        l.block = testsupport::BlockBytes(handle);
        EXPECT_EQ(LocalFree(handle), nullptr);
    } else {
        EXPECT_EQ(handle, kUntouchedHandle) << "fileInfoArray is written on success only";
    }
    return l;
}

// The records the listing must hold: one per occupied slot, in slot order, then a zero record.
Bytes ExpectedListing(const Entries& entries) {
    Bytes out;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].emptySlot) continue;
        Bytes r(kFileInfoSize, 0);
        std::memcpy(r.data(), "CLA/CPA", 8);
        WriteLe32(r.data() + kFileInfoPositionOffset, static_cast<uint32_t>((k + 1) * 32));
        WriteLe32(r.data() + kFileInfoCompressedSizeOffset, static_cast<uint32_t>(entries[k].data.size()));
        WriteLe32(r.data() + kFileInfoFileSizeOffset, static_cast<uint32_t>(entries[k].data.size()));
        std::memcpy(r.data() + kFileInfoEntryNameOffset, entries[k].name.data(), std::min<size_t>(entries[k].name.size(), 16));
        out.insert(out.end(), r.begin(), r.end());
    }
    out.resize(out.size() + kFileInfoSize, 0);
    return out;
}

int32_t WINAPI ProgressMustNotRun(int32_t, int32_t, LONG_PTR) {
    ADD_FAILURE() << "GetFile called the progress callback";
    return 1;
}

struct Extraction {
    int32_t result = -99;
    bool slotWritten = false;
    Bytes bytes;
    SIZE_T blockSize = 0;
};

Extraction Extract(const char* source, int32_t position, uint32_t flags) {
    Extraction e;
    HLOCAL slot = kUntouchedHandle;
    e.result = Arch().getFile(source, position, &slot, flags, ProgressMustNotRun, 0x1234);
    if (slot != kUntouchedHandle) {
        e.slotWritten = true;
        if (slot != nullptr) {
            e.blockSize = LocalSize(slot);
            e.bytes = testsupport::BlockBytes(slot);
            EXPECT_EQ(LocalFree(slot), nullptr);
        }
    }
    return e;
}

constexpr uint32_t kMemoryOut = OUTPUT_MEMORY << kOutputKindShift;

Entries SampleEntries() {
    return {{"README.TXT", Bytes(300, 'r')},
            {"GONE.BIN", Bytes(10, 'g'), true},
            {"PICTURE.BMP", Bytes(1000, 0x42)},
            {"EMPTY.DAT", {}},
            {"ABCDEFGHIJKLMNOP", Bytes(17, 'n')}};
}

// ---------------------------------------------------------------------------------------------

TEST_F(ArchContract, PluginInfoTexts) {
    const char* const texts[] = {
        "00AM",
        "\"CLA(MS_Compressed/None)\" & \"CPA\" extract library ver.0.07 (c) VELMORIN plug-ins project",
        "*.CLA", "VELMORIN Data Packed File(*.CLA)", "*.CPA", "VELMORIN Data Packed File(*.CPA)"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Arch().module.Info(i), texts[i]) << "entry " << i;

    struct Row {
        int32_t index, bufferLength, result;
        const char* written;  // nullptr: the buffer stays as it was
    };
    const Row rows[] = {
        {0, 5, 4, "00AM"}, {0, 4, 3, "00A"}, {0, 1, 0, ""},   {0, 0, 0, nullptr},
        {0, -1, 0, nullptr}, {6, 100, 0, nullptr}, {-1, 100, 0, nullptr}, {1000, 100, 0, nullptr},
    };
    for (const Row& row : rows) {
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Arch().getPluginInfo(row.index, buffer, row.bufferLength), row.result)
            << row.index << "/" << row.bufferLength;
        if (row.written == nullptr) {
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'))
                << row.index << "/" << row.bufferLength << ": buffer untouched";
        } else {
            EXPECT_STREQ(buffer, row.written);
            EXPECT_EQ(buffer[std::strlen(row.written) + 1], '#') << "nothing written past the NUL";
        }
    }
}

TEST_F(ArchContract, IsSupportedReadsFromTheHandlesPosition) {
    Entries entries;
    for (int i = 0; i < 4; ++i) entries.push_back({"E" + std::to_string(i), Bytes(900, static_cast<uint8_t>(i))});
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const std::string path = WriteTemp("at-100.bin", testsupport::Concat({Bytes(100, 'j'), archive}));
    const auto fileSize = static_cast<DWORD>(100 + archive.size());
    struct Row {
        const char* what;
        DWORD start;
        int32_t result;
        DWORD after;
    };
    const Row rows[] = {
        {"at 0: the junk before the archive", 0, 0, kHostHeadLength},
        {"at 100: the archive", 100, 1, 100 + kHostHeadLength},
        {"near the end: a short read", fileSize - 10, 0, fileSize},
        {"at the end: 0 bytes delivered", fileSize, 0, fileSize},
    };
    for (const Row& row : rows) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_LT(reinterpret_cast<uintptr_t>(file), 0x10000u) << "file handles are small numbers";
        SetFilePointer(file, static_cast<LONG>(row.start), nullptr, FILE_BEGIN);
        EXPECT_EQ(Arch().isSupported("never read", reinterpret_cast<DWORD_PTR>(file)), row.result) << row.what;
        EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), row.after) << row.what << ": position afterwards";
        CloseHandle(file);
    }
}

TEST_F(ArchContract, IsSupportedWithAMemoryHead) {
    const Bytes cla = writers::WriteArchive(ArchiveFlavor::Cla, SampleEntries());
    struct Row {
        const char* what;
        Bytes head;
        int32_t result;
    };
    const Row rows[] = {
        {"CLA", HostImage(cla), 1},
        {"CPA", HostImage(writers::WriteArchive(ArchiveFlavor::Cpa, SampleEntries())), 1},
        {"SZDD of a CLA", HostImage(writers::WriteSzdd(cla)), 1},
        {"zeros", Bytes(kHostHeadLength, 0), 0},
        {"text", HostImage(Bytes(kHostHeadLength, 'x')), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Arch().isSupported(nullptr, reinterpret_cast<DWORD_PTR>(row.head.data())), row.result) << row.what;
    }
}

TEST_F(ArchContract, ListingHoldsTheOccupiedSlots) {
    struct Row {
        const char* what;
        ArchiveFlavor flavor;
        Entries entries;
    };
    const Row rows[] = {
        {"CLA, slot 1 empty", ArchiveFlavor::Cla, {{"A.TXT", Bytes(5, 'a')}, {"B.TXT", {}, true}, {"C.TXT", Bytes(7, 'c')}}},
        {"every slot empty", ArchiveFlavor::Cla, {{"A", {1}, true}, {"B", {2}, true}}},
        {"CPA, mixed", ArchiveFlavor::Cpa, SampleEntries()},
        {"CLA, mixed", ArchiveFlavor::Cla, SampleEntries()},
    };
    for (const Row& row : rows) {
        const Bytes archive = writers::WriteArchive(row.flavor, row.entries);
        const std::string path = WriteTemp("list.bin", archive);
        const Bytes expected = ExpectedListing(row.entries);
        const Bytes image = HostImage(archive);
        const Listing fromFile = List(path.c_str(), INPUT_FILE);
        const Listing fromMemory = List(AsSource(image), INPUT_MEMORY);
        EXPECT_EQ(fromFile.result, RESULT_OK) << row.what;
        EXPECT_EQ(fromMemory.result, RESULT_OK) << row.what;
        EXPECT_EQ(fromFile.block, expected) << row.what << ", file";
        EXPECT_EQ(fromMemory.block, expected) << row.what << ", memory";
    }
    // The example of the format: three slots, slot 1 empty: 3 x 428 bytes, positions 32 and 96.
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, rows[0].entries);
    const Listing l = List(WriteTemp("three.cla", archive).c_str(), INPUT_FILE);
    ASSERT_EQ(l.block.size(), 1284u);
    EXPECT_EQ(ReadLe32(l.block.data() + kFileInfoPositionOffset), 32u);
    EXPECT_EQ(ReadLe32(l.block.data() + kFileInfoSize + kFileInfoPositionOffset), 96u);
}

TEST_F(ArchContract, ListingIgnoresWhatItDoesNotRead) {
    const Entries entries = SampleEntries();
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const std::string path = WriteTemp("flags.cla", archive);
    const Bytes image = HostImage(archive);
    const Bytes expected = ExpectedListing(entries);
    struct Row {
        const char* what;
        uint32_t flags;
        int32_t offsetOrLength;
    };
    const Row rows[] = {
        {"bit 7", FLAG_IGNORE_CASE, 0}, {"bits 8-10", 0x700, 0}, {"high bits", 0xFFFFF800u, 0},
        {"offsetOrLength 1000", 0, 1000}, {"offsetOrLength -1", 0, -1}, {"offsetOrLength 5", 0, 5},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(List(path.c_str(), INPUT_FILE | row.flags, row.offsetOrLength).block, expected) << row.what << ", file";
        EXPECT_EQ(List(AsSource(image), INPUT_MEMORY | row.flags, row.offsetOrLength).block, expected)
            << row.what << ", memory";
    }
}

TEST_F(ArchContract, RefusalsOfEveryDataExport) {
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, SampleEntries());
    const std::string missing = testsupport::TempPath("no-such-archive.cla");
    const std::string junk = WriteTemp("junk.bin", Bytes(3000, 'j'));
    const std::string compressed = WriteTemp("packed.cl_", writers::WriteSzdd(archive));
    // An image that is no archive; it begins with a magic so that GetFile's backward search,
    // which has no image length to stop at, ends inside it (the host vouches for that much).
    Bytes junkImage(kHostHeadLength, 'j');
    std::memcpy(junkImage.data(), "CLA", 4);
    // A compressed image: its stream's first literals "CLA" and a NUL stop the search.
    const Bytes compressedImage = HostImage(writers::WriteSzdd(archive));
    ASSERT_EQ(std::memcmp(compressedImage.data() + 15, "CLA", 4), 0);
    struct Row {
        const char* what;
        const char* source;
        uint32_t flags;
        int32_t result;
        const char* slotSource;  // GetFile's: the address of a slot, or a file name
    };
    std::vector<Row> rows = {
        {"missing file", missing.c_str(), INPUT_FILE, RESULT_READ_ERROR, missing.c_str()},
        {"not an archive, file", junk.c_str(), INPUT_FILE, RESULT_UNKNOWN_FORMAT, junk.c_str()},
        {"not an archive, memory", AsSource(junkImage), INPUT_MEMORY, RESULT_UNKNOWN_FORMAT, AsSource(junkImage) + 32},
        {"compressed archive as a memory image", AsSource(compressedImage), INPUT_MEMORY, RESULT_UNKNOWN_FORMAT,
         AsSource(compressedImage) + 32},
    };
    // Input kinds 2-7 are refused before anything is opened: the missing file would give 6.
    for (uint32_t kind = 2; kind <= 7; ++kind) {
        rows.push_back({"input kind 2-7", missing.c_str(), kind, RESULT_ABORTED, missing.c_str()});
    }
    for (const Row& row : rows) {
        EXPECT_EQ(List(row.source, row.flags).result, row.result) << row.what << ": GetArchiveInfo";
        uint8_t record[kFileInfoSize];
        std::memset(record, 0xAB, sizeof record);
        EXPECT_EQ(Arch().getFileInfo(row.source, 0, "README.TXT", row.flags, record), row.result)
            << row.what << ": GetFileInfo";
        EXPECT_EQ(Bytes(record, record + kFileInfoSize), Bytes(kFileInfoSize, 0xAB)) << row.what << ": record untouched";
        const Extraction e = Extract(row.slotSource, 32, row.flags | kMemoryOut);
        EXPECT_EQ(e.result, row.result) << row.what << ": GetFile";
        EXPECT_FALSE(e.slotWritten) << row.what << ": GetFile's slot untouched";
    }
}

TEST_F(ArchContract, LookUpByName) {
    const Entries entries = {
        {"README.TXT", Bytes(3, 'a')},  {"Dup", Bytes(4, 'b')},    {"Dup", Bytes(5, 'c')},
        {"GHOST", Bytes(6, 'd'), true}, {"GHOST", Bytes(7, 'e')},  {"\xC1" "BC", Bytes(8, 'f')},
        {"ABCDEFGHIJKLMNOP", Bytes(9, 'g')},
    };
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const std::string path = WriteTemp("names.cla", archive);
    const Bytes image = HostImage(archive);
    struct Row {
        const char* wanted;
        uint32_t flags;
        int32_t result;
        uint32_t position, size;
    };
    const Row rows[] = {
        {"README.TXT", 0, RESULT_OK, 32, 3},
        {"readme.txt", 0, RESULT_BROKEN_DATA, 0, 0},
        {"readme.txt", FLAG_IGNORE_CASE, RESULT_OK, 32, 3},
        {"ReadMe.Txt", FLAG_IGNORE_CASE, RESULT_OK, 32, 3},
        {"README.TX", FLAG_IGNORE_CASE, RESULT_BROKEN_DATA, 0, 0},
        {"README.TXT ", 0, RESULT_BROKEN_DATA, 0, 0},
        {"Dup", 0, RESULT_OK, 64, 4},                         // the lower slot of two
        {"GHOST", 0, RESULT_OK, 160, 7},                      // the empty slot is passed over
        {"\xC1" "BC", 0, RESULT_OK, 192, 8},
        {"\xE1" "BC", FLAG_IGNORE_CASE, RESULT_BROKEN_DATA, 0, 0},  // only A-Z fold
        {"\xC1" "bc", FLAG_IGNORE_CASE, RESULT_OK, 192, 8},
        {"ABCDEFGHIJKLMNOP", 0, RESULT_OK, 224, 9},           // a name field without NUL
        {"ABCDEFGHIJKLMNOPQ", 0, RESULT_BROKEN_DATA, 0, 0},   // 17 characters never match
        {"", 0, RESULT_BROKEN_DATA, 0, 0},
    };
    for (const Row& row : rows) {
        for (const uint32_t input : {INPUT_FILE, INPUT_MEMORY}) {
            const char* source = input == INPUT_FILE ? path.c_str() : AsSource(image);
            uint8_t record[kFileInfoSize];
            std::memset(record, 0xAB, sizeof record);
            const int32_t result = Arch().getFileInfo(source, 0, row.wanted, input | row.flags, record);
            const std::string what = std::string("\"") + row.wanted + "\", input " + std::to_string(input);
            EXPECT_EQ(result, row.result) << what;
            if (result != RESULT_OK) {
                EXPECT_EQ(Bytes(record, record + kFileInfoSize), Bytes(kFileInfoSize, 0xAB)) << what << ": untouched";
                continue;
            }
            EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 8), std::string("CLA/CPA\0", 8)) << what;
            EXPECT_EQ(ReadLe32(record + kFileInfoPositionOffset), row.position) << what;
            EXPECT_EQ(ReadLe32(record + kFileInfoCompressedSizeOffset), row.size) << what;
            EXPECT_EQ(ReadLe32(record + kFileInfoFileSizeOffset), row.size) << what;
            EXPECT_EQ(ReadLe32(record + kFileInfoTimestampOffset), 0u) << what;
            EXPECT_EQ(ReadLe32(record + kFileInfoCrcOffset), 0u) << what;
            EXPECT_EQ(record[kFileInfoPathOffset], 0) << what;
            EXPECT_EQ(Bytes(record + kFileInfoPathOffset + 1, record + kFileInfoEntryNameOffset), Bytes(199, 0xAB)) << what << ": rest of path kept";
            Bytes name(kFileInfoEntryNameSize, 0);
            const size_t slot = (row.position - 32) / 32;
            std::memcpy(name.data(), entries[slot].name.data(), std::min<size_t>(entries[slot].name.size(), 16));
            EXPECT_EQ(Bytes(record + kFileInfoEntryNameOffset, record + kFileInfoEntryNameOffset + kFileInfoEntryNameSize), name) << what;
        }
    }
}

TEST_F(ArchContract, ExtractionByPosition) {
    const Entries entries = SampleEntries();
    for (const ArchiveFlavor flavor : {ArchiveFlavor::Cla, ArchiveFlavor::Cpa}) {
        const Bytes archive = writers::WriteArchive(flavor, entries);
        const std::string path = WriteTemp("extract.bin", archive);
        const Bytes image = HostImage(archive);
        struct Row {
            int32_t position;
            size_t entry;
        };
        // Between two slot boundaries a position names the slot below.
        const Row rows[] = {{32, 0}, {40, 0}, {63, 0}, {96, 2}, {128, 3}, {160, 4}, {191, 4}};
        for (const Row& row : rows) {
            const Extraction fromFile = Extract(path.c_str(), row.position, INPUT_FILE | kMemoryOut);
            const Extraction fromMemory = Extract(AsSource(image) + row.position, -12345, INPUT_MEMORY | kMemoryOut);
            for (const Extraction* e : {&fromFile, &fromMemory}) {
                const std::string what = "position " + std::to_string(row.position) +
                                         (e == &fromFile ? ", file" : ", memory");
                EXPECT_EQ(e->result, RESULT_OK) << what;
                EXPECT_EQ(e->blockSize, entries[row.entry].data.size()) << what << ": exactly size bytes";
                EXPECT_EQ(e->bytes, entries[row.entry].data) << what;
            }
        }
    }
}

// Positions that the listing never reports, from a file and from memory (the image's address
// anywhere in it, position 0): no slot, inside a slot, an empty slot, at or past the
// directory's end, the extremes. Refused, the slot untouched, nothing allocated, the archive
// unchanged.
TEST_F(ArchContract, PositionsNamingNoEntry) {
    const struct {
        const char* what;
        Bytes archive;
        std::vector<int32_t> positions;
        std::vector<size_t> imageOffsets;
    } archives[] = {
        {"5 slots, slot 64 empty, directory ends at 192", writers::WriteArchive(ArchiveFlavor::Cla, SampleEntries()),
         {0, 31, -1, -32, 64, 70, 192, 1000, 0x7FFFFFE0}, {64}},
        {"3 slots, slot 64 empty, directory ends at 128",
         writers::WriteArchive(ArchiveFlavor::Cla,
                               {{"FIRST.TXT", Bytes(90, 'f')}, {"GONE", Bytes(5, 'g'), true}, {"THIRD.BIN", Bytes(40, 't')}}),
         {0, 1, 31, 64, 128, 129, 4096, -1, -32, INT32_MIN, INT32_MAX}, {0, 5, 64, 128, 1000}},
    };
    for (const auto& a : archives) {
        SCOPED_TRACE(a.what);
        const std::string path = WriteTemp("positions.cla", a.archive);
        for (const int32_t position : a.positions) {
            const Extraction e = Extract(path.c_str(), position, INPUT_FILE | kMemoryOut);
            EXPECT_EQ(e.result, RESULT_UNKNOWN_FORMAT) << "position " << position;
            EXPECT_FALSE(e.slotWritten) << "position " << position;
        }
        const Bytes image = HostImage(a.archive);
        for (const size_t offset : a.imageOffsets) {
            const Extraction e = Extract(AsSource(image) + offset, 0, INPUT_MEMORY | kMemoryOut);
            EXPECT_EQ(e.result, RESULT_UNKNOWN_FORMAT) << "memory, address at " << offset;
            EXPECT_FALSE(e.slotWritten) << "memory, address at " << offset;
        }
        EXPECT_EQ(testsupport::ReadBytes(path), a.archive) << "the archive is never changed";
    }
}

// The backward search for the image's start stops at the nearest magic.
TEST_F(ArchContract, MemoryInputFindsTheNearestMagic) {
    const Entries entries = {{"X.CLA", Bytes(4, 'x')}, {"DATA.BIN", Bytes(8, 'd')}, {"CLA", Bytes(3, 'c')}};
    const Bytes image = HostImage(writers::WriteArchive(ArchiveFlavor::Cla, entries));
    struct Row {
        const char* what;
        size_t at;
        int32_t result;
    };
    const Row rows[] = {
        {"slot 0 itself", 32, RESULT_OK},
        {"behind X.CLA: the search stops at its third byte, 0 slots", 64, RESULT_UNKNOWN_FORMAT},
        {"a slot named CLA: the search stops at the slot, position 0", 96, RESULT_UNKNOWN_FORMAT},
    };
    for (const Row& row : rows) {
        const Extraction e = Extract(AsSource(image) + row.at, 0, INPUT_MEMORY | kMemoryOut);
        EXPECT_EQ(e.result, row.result) << row.what;
        EXPECT_EQ(e.slotWritten, row.result == RESULT_OK) << row.what;
    }
}

TEST_F(ArchContract, ExtractionFillsWhatTheFileLacksWithZeros) {
    const Entries entries = {{"HEAD.TXT", Bytes(10, 'h')}, {"CUT.BIN", Bytes(100, 'c')}};
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    // The file ends 40 bytes into the second entry.
    const Bytes truncated(archive.begin(), archive.end() - 60);
    Bytes expected(100, 0);
    std::fill(expected.begin(), expected.begin() + 40, 'c');
    const Extraction e = Extract(WriteTemp("cut.cla", truncated).c_str(), 64, INPUT_FILE | kMemoryOut);
    EXPECT_EQ(e.result, RESULT_OK);
    EXPECT_EQ(e.bytes, expected);

    // The same through LZ32: a seek past the expanded content is refused and reads nothing, and a
    // read at its end delivers less; neither is taken for data.
    Bytes pastEnd = archive;
    WriteLe32(pastEnd.data() + 64 + 16, 5000);  // slot 1's offset, far past the end
    const Extraction seek = Extract(WriteTemp("past.cl_", writers::WriteSzdd(pastEnd)).c_str(), 64, INPUT_FILE | kMemoryOut);
    EXPECT_EQ(seek.result, RESULT_OK);
    EXPECT_EQ(seek.bytes, Bytes(100, 0)) << "seek past the end of the expanded content";
    const Extraction shortRead = Extract(WriteTemp("cut.cl_", writers::WriteSzdd(truncated)).c_str(), 64, INPUT_FILE | kMemoryOut);
    EXPECT_EQ(shortRead.result, RESULT_OK);
    EXPECT_EQ(shortRead.bytes, expected) << "read at the end of the expanded content";
}

// Slots that the file does not hold are not entries, and a header's slot count does not size
// the directory copy beyond the file.
TEST_F(ArchContract, DirectoryShorterThanItsCount) {
    const Entries entries = {{"ONE", Bytes(1, '1')}, {"TWO", Bytes(2, '2')}, {"THREE", Bytes(3, '3')}};
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const Bytes cutInSlot2(archive.begin(), archive.begin() + 32 + 64 + 20);
    Bytes huge = writers::WriteArchive(ArchiveFlavor::Cla, {{"ONLY", Bytes(5, 'o')}});
    WriteLe32(huge.data() + 4, 0x7FFFFFE);  // the largest count that passes
    WriteLe32(huge.data() + 8, 0xFFFFFFE0);
    struct Row {
        const char* what;
        Bytes file;
        Entries listed;
    };
    const Row rows[] = {
        {"cut in slot 2", cutInSlot2, {entries[0], entries[1]}},
        {"cut in slot 2, compressed", writers::WriteSzdd(cutInSlot2), {entries[0], entries[1]}},
        {"0x7FFFFFE slots claimed in a small file", huge, {}},
        {"0x7FFFFFE slots claimed, compressed", writers::WriteSzdd(huge), {}},
    };
    for (const Row& row : rows) {
        const std::string path = WriteTemp("short-directory.bin", row.file);
        Bytes expected = ExpectedListing(row.listed);
        const Listing l = List(path.c_str(), INPUT_FILE);
        EXPECT_EQ(l.result, RESULT_OK) << row.what;
        if (row.listed.empty()) {
            // The one real slot is listed, none of the claimed ones behind it.
            ASSERT_EQ(l.block.size(), 2 * kFileInfoSize) << row.what;
            EXPECT_EQ(ReadLe32(l.block.data() + kFileInfoPositionOffset), 32u) << row.what;
        } else {
            EXPECT_EQ(l.block, expected) << row.what;
            const Extraction e = Extract(path.c_str(), 96, INPUT_FILE | kMemoryOut);
            EXPECT_EQ(e.result, RESULT_UNKNOWN_FORMAT) << row.what << ": the slot that was not read";
            EXPECT_FALSE(e.slotWritten) << row.what;
        }
        uint8_t record[kFileInfoSize];
        EXPECT_EQ(Arch().getFileInfo(path.c_str(), 0, "THREE", INPUT_FILE, record), RESULT_BROKEN_DATA) << row.what;
    }
}

// Memory input reads the header and the directory only: an image of exactly those bytes (an
// exact heap copy, which ASan guards) lists and looks up.
TEST_F(ArchContract, MemoryListingReadsOnlyHeaderAndDirectory) {
    const Entries entries = SampleEntries();
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const size_t headerAndDirectory = 32 + 32 * entries.size();
    const Bytes exact(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(headerAndDirectory));
    EXPECT_EQ(List(AsSource(exact), INPUT_MEMORY).block, ExpectedListing(entries));
    uint8_t record[kFileInfoSize];
    EXPECT_EQ(Arch().getFileInfo(AsSource(exact), 0, "PICTURE.BMP", INPUT_MEMORY, record), RESULT_OK);
    EXPECT_EQ(Arch().getFileInfo(AsSource(exact), 0, "NOT THERE", INPUT_MEMORY, record), RESULT_BROKEN_DATA);
}

TEST_F(ArchContract, EmptyEntryExtracts) {
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, {{"EMPTY.DAT", {}}, {"B", Bytes(2, 'b')}});
    const std::string path = WriteTemp("empty-entry.cla", archive);
    const Bytes image = HostImage(archive);
    for (const Extraction& e : {Extract(path.c_str(), 32, INPUT_FILE | kMemoryOut),
                                Extract(AsSource(image) + 32, 0, INPUT_MEMORY | kMemoryOut)}) {
        EXPECT_EQ(e.result, RESULT_OK);
        EXPECT_TRUE(e.slotWritten);
        EXPECT_EQ(e.blockSize, 0u);
    }
}

// Output kinds 2-7 run the extraction and then refuse: the entry's block stays in the slot.
TEST_F(ArchContract, UnknownOutputKindLeavesTheEntryInTheSlot) {
    const Entries entries = SampleEntries();
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const std::string path = WriteTemp("output-kinds.cla", archive);
    for (uint32_t kind = 2; kind <= 7; ++kind) {
        const Extraction e = Extract(path.c_str(), 96, INPUT_FILE | (kind << kOutputKindShift));
        EXPECT_EQ(e.result, RESULT_ABORTED) << "output kind " << kind;
        EXPECT_EQ(e.bytes, entries[2].data) << "output kind " << kind;
    }
}

// OUTPUT_FILE writes into the current directory; run each case in a folder of its own.
class ArchFileOutput : public ArchContract {
protected:
    void SetUp() override {
        ArchContract::SetUp();
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::path(testsupport::TempDir()) / "out";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "sub");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        ArchContract::TearDown();
    }
    std::vector<std::string> FilesCreated() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder_)) {
            if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), folder_).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path previous_, folder_;
};

TEST_F(ArchFileOutput, WritesTheEntryUnderItsName) {
    const Entries entries = {{"OUT.BIN", Bytes(3000, 0x5A)}, {"sub/IN.TXT", Bytes(20, 's')}, {"NONE.DAT", {}}};
    const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const std::string path = WriteTemp("file-output.cla", archive);
    testsupport::WriteBytes((folder_ / "OUT.BIN").string(), Bytes(9000, 'o'));  // replaced
    const Bytes image = HostImage(archive);
    const Extraction first = Extract(path.c_str(), 32, INPUT_FILE | (OUTPUT_FILE << kOutputKindShift));
    const Extraction second = Extract(AsSource(image) + 64, 0, INPUT_MEMORY | (OUTPUT_FILE << kOutputKindShift));
    const Extraction third = Extract(path.c_str(), 96, INPUT_FILE | (OUTPUT_FILE << kOutputKindShift));
    for (const Extraction* e : {&first, &second, &third}) {
        EXPECT_EQ(e->result, RESULT_OK);
        EXPECT_EQ(e->blockSize, 200u) << "a 200-byte zero block in the slot";
        EXPECT_EQ(e->bytes, Bytes(200, 0));
    }
    EXPECT_EQ(testsupport::ReadBytes((folder_ / "OUT.BIN").string()), entries[0].data);
    EXPECT_EQ(testsupport::ReadBytes((folder_ / "sub" / "IN.TXT").string()), entries[1].data);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "NONE.DAT"));
    EXPECT_EQ(std::filesystem::file_size(folder_ / "NONE.DAT"), 0u);
}

// The name is checked, not what it names: CREATE_ALWAYS follows a symbolic link that already
// stands in the current folder, so the entry replaces the link's target, wherever that is.
TEST_F(ArchFileOutput, FollowsAnExistingLinkInTheFolder) {
    const std::filesystem::path target = folder_.parent_path() / "link-target.bin";
    testsupport::WriteBytes(target.string(), Bytes(50, 't'));
    std::error_code error;
    std::filesystem::create_symlink(target, folder_ / "LINK.BIN", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const Entries entries = {{"LINK.BIN", Bytes(20, 'e')}};
    const std::string path = WriteTemp("link.cla", writers::WriteArchive(ArchiveFlavor::Cla, entries));
    const Extraction e = Extract(path.c_str(), 32, INPUT_FILE | (OUTPUT_FILE << kOutputKindShift));
    EXPECT_EQ(e.result, RESULT_OK);
    EXPECT_EQ(testsupport::ReadBytes(target.string()), entries[0].data) << "the link's target holds the entry";
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "LINK.BIN")) << "the link stays a link";
    std::filesystem::remove(folder_ / "LINK.BIN");
    std::filesystem::remove(target);
}

TEST_F(ArchFileOutput, RefusesNamesOutsideTheFolderAndDevices) {
    const char* const names[] = {"\\ROOT.BIN", "/ROOT.BIN", "C:DRIVE.BIN", "..\\UP.BIN", "../UP.BIN",
                                 "sub/../../UP", "..",       "CON",         "con.txt",    "Nul",
                                 "AUX.DAT",   "PRN",         "COM1",        "com9.log",   "LPT1",
                                 "Lpt9.x",    "sub/CON",     "NUL .TXT",    "missing/X.BIN",
                                 "COM0",      "lpt0.txt",    "COM\xB9",    "com\xB2.log", "LPT\xB3 .X"};
    for (const char* name : names) {
        const Entries entries = {{name, Bytes(33, 'q')}};
        const std::string path = WriteTemp("names.cla", writers::WriteArchive(ArchiveFlavor::Cla, entries));
        const Extraction e = Extract(path.c_str(), 32, INPUT_FILE | (OUTPUT_FILE << kOutputKindShift));
        EXPECT_EQ(e.result, RESULT_ABORTED) << name;
        EXPECT_EQ(e.bytes, entries[0].data) << name << ": the extracted block stays in the slot";
    }
    EXPECT_TRUE(FilesCreated().empty()) << "created: " << (FilesCreated().empty() ? "" : FilesCreated()[0]);
}

// ---------------------------------------------------------------------------------------------
// LZ32's table of open containers (16 entries) is shared with the host. When it is full, LZ32
// hands back the plain file instead of failing; archplug must see that its handle does not
// expand the archive and answer as for a container it cannot open.

constexpr int kLz32TableSize = 16;

// Every way into a compressed archive: the listing, a lookup and an extraction, with the
// host's variables checked to stay as they were on a failure.
struct CompressedAnswers {
    Listing listing;
    int32_t lookUp = -99;
    Bytes record;
    Extraction extraction;
    bool operator==(const CompressedAnswers& o) const {
        return listing.result == o.listing.result && listing.block == o.listing.block && lookUp == o.lookUp &&
               record == o.record && extraction.result == o.extraction.result &&
               extraction.slotWritten == o.extraction.slotWritten && extraction.bytes == o.extraction.bytes;
    }
};

CompressedAnswers AskCompressed(const std::string& path) {
    CompressedAnswers a;
    a.listing = List(path.c_str(), INPUT_FILE);
    a.record.assign(kFileInfoSize, 0x6B);
    a.lookUp = Arch().getFileInfo(path.c_str(), 0, "PICTURE.BMP", INPUT_FILE, a.record.data());
    a.extraction = Extract(path.c_str(), 96, INPUT_FILE | kMemoryOut);
    return a;
}

// The host's own LZ32 handles on a container of its own.
class HostLz32Handles {
public:
    explicit HostLz32Handles(const std::string& path) : path_(path) {}
    ~HostLz32Handles() {
        while (!handles_.empty()) CloseOne();
    }
    // Opens one more; true when it expands the container (its first byte is not the 'S' of
    // the raw "SZDD").
    bool OpenOne() {
        OFSTRUCT scratch{};
        const INT h = LZOpenFileA(path_.data(), &scratch, OF_READ);
        if (h < 0) return false;
        handles_.push_back(h);
        char first = 0;
        return LZRead(h, &first, 1) == 1 && first == kFirstContentByte;
    }
    void CloseOne() {
        LZClose(handles_.back());
        handles_.pop_back();
    }
    static constexpr char kFirstContentByte = 'h';

private:
    std::string path_;
    std::vector<INT> handles_;
};

TEST_F(ArchContract, Lz32TableFilledByTheHostGivesReadErrorAndNothingElse) {
    const Entries entries = SampleEntries();
    const std::string archive = WriteTemp("held.cl_", writers::WriteSzdd(writers::WriteArchive(ArchiveFlavor::Cla, entries)));
    const std::string hostFile = WriteTemp("host.sz_", writers::WriteSzdd(Bytes(500, HostLz32Handles::kFirstContentByte)));
    const CompressedAnswers alone = AskCompressed(archive);
    ASSERT_EQ(alone.listing.result, RESULT_OK);
    ASSERT_EQ(alone.listing.block, ExpectedListing(entries));
    ASSERT_EQ(alone.lookUp, RESULT_OK);
    ASSERT_EQ(alone.extraction.result, RESULT_OK);
    ASSERT_EQ(alone.extraction.bytes, entries[2].data);

    HostLz32Handles host(hostFile);
    for (int k = 0; k < kLz32TableSize - 1; ++k) ASSERT_TRUE(host.OpenOne()) << "host container " << k;
    EXPECT_EQ(AskCompressed(archive), alone) << "one entry left is enough";

    ASSERT_TRUE(host.OpenOne()) << "the host's 16th container";
    const CompressedAnswers full = AskCompressed(archive);
    EXPECT_EQ(full.listing.result, RESULT_READ_ERROR);
    EXPECT_EQ(full.lookUp, RESULT_READ_ERROR);
    EXPECT_EQ(full.record, Bytes(kFileInfoSize, 0x6B)) << "the host's record stays as it was";
    EXPECT_EQ(full.extraction.result, RESULT_READ_ERROR);
    EXPECT_FALSE(full.extraction.slotWritten) << "the handle slot stays as it was";
    // The refused calls closed what they opened: the host's 17th open finds the table still
    // full (the plain file), and once it lets one go the next container expands again.
    EXPECT_FALSE(host.OpenOne()) << "the table holds the host's 16 and nothing of archplug's";
    host.CloseOne();
    host.CloseOne();
    EXPECT_EQ(AskCompressed(archive), alone) << "with an entry free again";
    EXPECT_TRUE(host.OpenOne()) << "archplug's calls left the freed entry free";
}

// A container of another compression mode than 'A': LZ32 reads it as the plain file.
TEST_F(ArchContract, ContainerOfAnotherModeGivesReadError) {
    Bytes container = writers::WriteSzdd(writers::WriteArchive(ArchiveFlavor::Cla, SampleEntries()));
    container[8] = 'B';
    const std::string path = WriteTemp("mode.cl_", container);
    EXPECT_EQ(testsupport::ToHex(Bytes(container.begin(), container.begin() + 4)), "53 5A 44 44");
    const CompressedAnswers answers = AskCompressed(path);
    EXPECT_EQ(answers.listing.result, RESULT_READ_ERROR);
    EXPECT_EQ(answers.lookUp, RESULT_READ_ERROR);
    EXPECT_EQ(answers.extraction.result, RESULT_READ_ERROR);
    EXPECT_FALSE(answers.extraction.slotWritten);
}

// ---------------------------------------------------------------------------------------------
// mscompress's containers: listed and extracted exactly as their plain originals.

#if defined(VELMORIN_ARCHIVE_FIXTURES)
std::string FixturePath(const std::string& file) {
    return ProgramDirectory() + "/" VELMORIN_ARCHIVE_FIXTURES "/" + file;
}
#endif

TEST_F(ArchContract, MscompressArchivesReadAsTheirOriginals) {
#if !defined(VELMORIN_ARCHIVE_FIXTURES)
    GTEST_SKIP() << "no mscompress or python3 in this build: no compressed archive fixtures";
#else
    for (const char* name : {"mixed", "large"}) {
        const std::string plain = FixturePath(std::string(name) + ".cla");
        const std::string packed = FixturePath(std::string(name) + ".cl_");
        const Bytes original = testsupport::ReadBytes(plain);
        ASSERT_GT(original.size(), 64u) << plain;
        const Listing a = List(plain.c_str(), INPUT_FILE);
        const Listing b = List(packed.c_str(), INPUT_FILE);
        ASSERT_EQ(a.result, RESULT_OK) << name;
        ASSERT_EQ(b.result, RESULT_OK) << name;
        EXPECT_EQ(a.block, b.block) << name << ": the same records";
        const uint32_t dataStart = ReadLe32(original.data() + 8);
        size_t entriesSeen = 0;
        for (size_t r = 0; a.block[r * kFileInfoSize] != 0; ++r, ++entriesSeen) {
            const uint8_t* record = a.block.data() + r * kFileInfoSize;
            const uint32_t position = ReadLe32(record + kFileInfoPositionOffset);
            const uint32_t size = ReadLe32(record + kFileInfoFileSizeOffset);
            const uint32_t offset = ReadLe32(original.data() + position + 16);
            const auto from = static_cast<std::ptrdiff_t>(dataStart) + static_cast<std::ptrdiff_t>(offset);
            const Bytes stored(original.begin() + from, original.begin() + from + static_cast<std::ptrdiff_t>(size));
            const std::string entryName(reinterpret_cast<const char*>(record + kFileInfoEntryNameOffset));
            EXPECT_EQ(Extract(plain.c_str(), static_cast<int32_t>(position), INPUT_FILE | kMemoryOut).bytes, stored)
                << name << "/" << entryName;
            EXPECT_EQ(Extract(packed.c_str(), static_cast<int32_t>(position), INPUT_FILE | kMemoryOut).bytes, stored)
                << name << "/" << entryName << ", through LZ32";
            uint8_t fromPlain[kFileInfoSize], fromPacked[kFileInfoSize];
            std::memset(fromPlain, 0xAB, kFileInfoSize);
            std::memset(fromPacked, 0xAB, kFileInfoSize);
            ASSERT_EQ(Arch().getFileInfo(plain.c_str(), 0, entryName.c_str(), INPUT_FILE, fromPlain), RESULT_OK);
            ASSERT_EQ(Arch().getFileInfo(packed.c_str(), 0, entryName.c_str(), INPUT_FILE, fromPacked), RESULT_OK);
            EXPECT_EQ(Bytes(fromPlain + 8, fromPlain + kFileInfoSize), Bytes(fromPacked + 8, fromPacked + kFileInfoSize));
        }
        EXPECT_GE(entriesSeen, 3u) << name;
        const Bytes packedImage = HostImage(testsupport::ReadBytes(packed));
        EXPECT_EQ(List(AsSource(packedImage), INPUT_MEMORY).result, RESULT_UNKNOWN_FORMAT) << name << " as an image";
    }
    // A compressed CPA archive is not looked for.
    const std::string cpa = FixturePath("packed-cpa.cl_");
    EXPECT_EQ(List(FixturePath("packed-cpa.cla").c_str(), INPUT_FILE).result, RESULT_OK);
    EXPECT_EQ(List(cpa.c_str(), INPUT_FILE).result, RESULT_UNKNOWN_FORMAT);
    EXPECT_EQ(Extract(cpa.c_str(), 32, INPUT_FILE | kMemoryOut).result, RESULT_UNKNOWN_FORMAT);
#endif
}

}  // namespace
