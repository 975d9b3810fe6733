// Every failure path of the three data exports, through the stand-in's fault injection: the
// code, nothing left open or allocated, and the host's variables untouched but where GetFile
// leaves the extracted block in its slot. Also what a listing reads: header and directory only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "PluginModules.h"
#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "StandInControl.h"
#include "TestSupport.h"

namespace {

using standin::Fault;
using testsupport::Bytes;
using testsupport::kUntouchedHandle;
using writers::ArchiveEntry;
using writers::ArchiveFlavor;

// The output kind is shifted clear of the input kind, so that EveryFailureRow can OR it with
// INPUT_FILE or INPUT_MEMORY into GetFile's one flags argument.
constexpr uint32_t kMemoryOut = OUTPUT_MEMORY << kOutputKindShift;
constexpr uint32_t kFileOut = OUTPUT_FILE << kOutputKindShift;

// The order matters: SECOND.TXT is entry 1, so its slot lies at 32 (header) + 32 (slot 0) = 64,
// the offset passed to GetFile below. The two sizes and fill bytes differ, so a block taken from
// the wrong entry cannot pass for the right one. Built once and returned by reference.
const std::vector<ArchiveEntry>& Entries() {
    static const std::vector<ArchiveEntry> entries = {{"FIRST.BIN", Bytes(700, 'f')}, {"SECOND.TXT", Bytes(50, 's')}};
    return entries;
}

// Compressed is passed to the exports with the same INPUT_FILE flag as Plain; what tells the two
// apart is the content of the file.
enum class Source { Plain, Compressed, Memory };
enum class Call { List, LookUp, Extract };
// What GetFile's slot holds afterwards.
enum class Slot { Untouched, Entry, ZeroBlock };

// One export call with one injected fault. The fault hits the nth call of its kind, counted from
// just before the export runs; nth 0 is used for the rows that must succeed.
struct Row {
    const char* what;
    Call call;
    Source source;
    uint32_t outputFlags;  // GetFile only
    Fault fault;
    int nth;
    int32_t result;
    // The default fits calls that fail before a block is stored, and listing and lookup rows,
    // where the host's variable has to keep its sentinel.
    Slot slot = Slot::Untouched;
    // False also demands that the file is absent, so a row whose write fails checks that the
    // partial output was removed.
    bool outputFileLeft = false;  // GetFile with OUTPUT_FILE: SECOND.TXT exists afterwards
};

// Supplies one archive in three forms (plain file, SZDD file, memory image) and a private working
// directory, because GetFile's output file is created relative to the current directory.
class ArchFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The exports are function pointers. A null one ends SetUp here, and the test body is then
        // not run, so no test calls through it.
        ASSERT_TRUE(Arch().getArchiveInfo && Arch().getFileInfo && Arch().getFile);
        const Bytes archive = writers::WriteArchive(ArchiveFlavor::Cla, Entries());
        plain_ = testsupport::TempPath("faults.cla");
        compressed_ = testsupport::TempPath("faults.cl_");
        testsupport::WriteBytes(plain_, archive);
        // The whole archive, header and directory included, is compressed as one stream, so even a
        // listing has to expand data first.
        testsupport::WriteBytes(compressed_, writers::WriteSzdd(archive));
        image_ = testsupport::HostImage(archive);
        // Must be read before the directory changes below, since TearDown returns to it.
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::path(testsupport::TempDir()) / "fault-out";
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // Faults and the working directory belong to the process, not to the fixture, so both are
        // reset here for the tests that follow.
        standin::ClearFaults();
        std::filesystem::current_path(previous_);
    }
    // The returned pointer leads into a member of the fixture and stays valid while the test runs.
    // For memory, a listing gets the start of the image, but an extraction gets 64 bytes further
    // on.
    const char* SourceOf(Source s, Call call) const {
        switch (s) {
            case Source::Plain: return plain_.c_str();
            case Source::Compressed: return compressed_.c_str();
            case Source::Memory:
                // GetFile takes the address of the entry's slot (slot 1: SECOND.TXT).
                return reinterpret_cast<const char*>(image_.data()) + (call == Call::Extract ? 64 : 0);
        }
        // The switch covers all three sources; this return is for a value outside the enumeration.
        return nullptr;
    }
    std::string plain_, compressed_;
    Bytes image_;
    std::filesystem::path previous_, folder_;
};

TEST_F(ArchFaults, EveryFailureRow) {
    // How nth picks the step, for a plain file: work buffer 1 is the head and 2 the directory;
    // read 1 is the head, 2 the directory, 3 the entry's data. With file output, LocalAlloc 1 is
    // the entry's block and 2 the zero block, while LocalLock 1 fills the entry's block, 2 writes
    // it out and 3 clears the zero block. A memory source opens no archive, so its first
    // CreateFileA is already the output file. A new allocation, lock or read in the exports shifts
    // these numbers.
    const Row rows[] = {
        // GetArchiveInfo
        {"archive cannot be opened", Call::List, Source::Plain, 0, Fault::CreateFile, 1, RESULT_READ_ERROR},
        {"head buffer refused", Call::List, Source::Plain, 0, Fault::WorkBuffer, 1, RESULT_MEMORY_ERROR},
        {"directory copy refused", Call::List, Source::Plain, 0, Fault::WorkBuffer, 2, RESULT_MEMORY_ERROR},
        {"head read fails: nothing to recognize", Call::List, Source::Plain, 0, Fault::ReadFile, 1, RESULT_UNKNOWN_FORMAT},
        {"compressed, head buffer refused", Call::List, Source::Compressed, 0, Fault::WorkBuffer, 1, RESULT_MEMORY_ERROR},
        {"compressed, directory copy refused", Call::List, Source::Compressed, 0, Fault::WorkBuffer, 2, RESULT_MEMORY_ERROR},
        {"LZOpenFileA fails", Call::List, Source::Compressed, 0, Fault::LzOpenFile, 1, RESULT_READ_ERROR},
        {"listing block refused", Call::List, Source::Plain, 0, Fault::LocalAlloc, 1, RESULT_NO_MEMORY},
        {"listing block not locked", Call::List, Source::Plain, 0, Fault::LocalLock, 1, RESULT_MEMORY_ERROR},
        {"compressed, listing block refused", Call::List, Source::Compressed, 0, Fault::LocalAlloc, 1, RESULT_NO_MEMORY},
        {"compressed, listing block not locked", Call::List, Source::Compressed, 0, Fault::LocalLock, 1, RESULT_MEMORY_ERROR},
        {"memory, listing block refused", Call::List, Source::Memory, 0, Fault::LocalAlloc, 1, RESULT_NO_MEMORY},
        {"memory, listing block not locked", Call::List, Source::Memory, 0, Fault::LocalLock, 1, RESULT_MEMORY_ERROR},
        // GetFileInfo
        {"archive cannot be opened", Call::LookUp, Source::Plain, 0, Fault::CreateFile, 1, RESULT_READ_ERROR},
        {"head buffer refused", Call::LookUp, Source::Plain, 0, Fault::WorkBuffer, 1, RESULT_MEMORY_ERROR},
        {"directory copy refused", Call::LookUp, Source::Plain, 0, Fault::WorkBuffer, 2, RESULT_MEMORY_ERROR},
        {"directory read fails: no slot is taken", Call::LookUp, Source::Plain, 0, Fault::ReadFile, 2, RESULT_BROKEN_DATA},
        {"LZOpenFileA fails", Call::LookUp, Source::Compressed, 0, Fault::LzOpenFile, 1, RESULT_READ_ERROR},
        // GetFile, input
        {"archive cannot be opened", Call::Extract, Source::Plain, kMemoryOut, Fault::CreateFile, 1, RESULT_READ_ERROR},
        {"head buffer refused", Call::Extract, Source::Plain, kMemoryOut, Fault::WorkBuffer, 1, RESULT_MEMORY_ERROR},
        {"directory buffer refused", Call::Extract, Source::Plain, kMemoryOut, Fault::WorkBuffer, 2, RESULT_MEMORY_ERROR},
        {"directory read fails: the slot was not read", Call::Extract, Source::Plain, kMemoryOut, Fault::ReadFile, 2,
         RESULT_UNKNOWN_FORMAT},
        {"LZOpenFileA fails", Call::Extract, Source::Compressed, kMemoryOut, Fault::LzOpenFile, 1, RESULT_READ_ERROR},
        {"block refused", Call::Extract, Source::Plain, kMemoryOut, Fault::LocalAlloc, 1, RESULT_NO_MEMORY},
        {"block not locked", Call::Extract, Source::Plain, kMemoryOut, Fault::LocalLock, 1, RESULT_MEMORY_ERROR},
        {"compressed, block refused", Call::Extract, Source::Compressed, kMemoryOut, Fault::LocalAlloc, 1, RESULT_NO_MEMORY},
        {"compressed, block not locked", Call::Extract, Source::Compressed, kMemoryOut, Fault::LocalLock, 1,
         RESULT_MEMORY_ERROR},
        {"memory, block refused", Call::Extract, Source::Memory, kMemoryOut, Fault::LocalAlloc, 1, RESULT_NO_MEMORY},
        {"memory, block not locked", Call::Extract, Source::Memory, kMemoryOut, Fault::LocalLock, 1, RESULT_MEMORY_ERROR},
        {"entry data read fails: a read error, not a short entry", Call::Extract, Source::Plain, kMemoryOut,
         Fault::ReadFile, 3, RESULT_READ_ERROR},
        // GetFile, output file. The first CreateFileA of the file branch opens the archive.
        {"output file cannot be created", Call::Extract, Source::Plain, kFileOut, Fault::CreateFile, 2, RESULT_ABORTED,
         Slot::Entry},
        {"memory, output file cannot be created", Call::Extract, Source::Memory, kFileOut, Fault::CreateFile, 1,
         RESULT_ABORTED, Slot::Entry},
        {"write fails: the file is removed", Call::Extract, Source::Plain, kFileOut, Fault::WriteFile, 1, RESULT_ABORTED,
         Slot::Entry},
        {"short write: the file is removed", Call::Extract, Source::Plain, kFileOut, Fault::ShortWrite, 1,
         RESULT_ABORTED, Slot::Entry},
        {"compressed, short write", Call::Extract, Source::Compressed, kFileOut, Fault::ShortWrite, 1, RESULT_ABORTED,
         Slot::Entry},
        {"block not locked for writing: freed, slot as before", Call::Extract, Source::Plain, kFileOut, Fault::LocalLock,
         2, RESULT_ABORTED, Slot::Untouched},
        {"zero block refused: the entry stays", Call::Extract, Source::Plain, kFileOut, Fault::LocalAlloc, 2,
         RESULT_ABORTED, Slot::Entry, true},
        {"zero block not locked: the entry stays", Call::Extract, Source::Memory, kFileOut, Fault::LocalLock, 3,
         RESULT_ABORTED, Slot::Entry, true},
        {"no fault, file output", Call::Extract, Source::Plain, kFileOut, Fault::CreateFile, 0, RESULT_OK,
         Slot::ZeroBlock, true},
        {"no fault, compressed", Call::Extract, Source::Compressed, kFileOut, Fault::CreateFile, 0, RESULT_OK,
         Slot::ZeroBlock, true},
    };
    const Bytes second = Entries()[1].data;
    for (const Row& row : rows) {
        // Rows share the folder and some leave the file behind. Without this, a later row that
        // expects no file would find the previous one's.
        std::filesystem::remove(folder_ / "SECOND.TXT");
        // Taken before the export runs and compared at the end of the row, after the test has
        // freed what it was handed.
        const auto before = testsupport::CurrentResources();
        const char* source = SourceOf(row.source, row.call);
        const uint32_t input = row.source == Source::Memory ? INPUT_MEMORY : INPUT_FILE;
        // Arming comes last before the call, so the setup above does not use up any of the counted
        // calls.
        standin::ClearFaults();
        standin::FailNth(row.fault, row.nth);
        // A sentinel rather than null, so that an export that stores null on failure is noticed
        // too.
        HLOCAL handle = kUntouchedHandle;
        uint8_t record[kFileInfoSize];
        // A recognizable fill: a failed lookup that writes even part of the record changes some
        // byte of it, unless it writes AB.
        std::memset(record, 0xAB, sizeof record);
        int32_t result = -99;
        switch (row.call) {
            case Call::List: result = Arch().getArchiveInfo(source, 0, input, &handle); break;
            case Call::LookUp:
                result = Arch().getFileInfo(source, 0, "SECOND.TXT", input, record);
                break;
            // For a memory source, SourceOf has already added the 64 to the pointer; for a file,
            // this argument locates the slot.
            case Call::Extract: result = Arch().getFile(source, 64, &handle, input | row.outputFlags, nullptr, 0); break;
        }
        // Disarmed before the checks, which read blocks and files themselves and must not run into
        // a fault the export did not reach.
        standin::ClearFaults();
        EXPECT_EQ(result, row.result) << row.what;
        // All lookup rows are failures, so the record must still hold its fill whatever the result
        // code.
        if (row.call == Call::LookUp) {
            EXPECT_EQ(Bytes(record, record + kFileInfoSize), Bytes(kFileInfoSize, 0xAB)) << row.what << ": record untouched";
        }
        if (row.call != Call::Extract || row.slot == Slot::Untouched) {
            EXPECT_EQ(handle, kUntouchedHandle) << row.what << ": host variable untouched";
        } else {
            // Fatal, because the sentinel is not a block: reading or freeing it below would be
            // meaningless. It ends the whole table, not just this row.
            ASSERT_NE(handle, kUntouchedHandle) << row.what;
            const Bytes held = testsupport::BlockBytes(handle);
            if (row.slot == Slot::Entry) {
                EXPECT_EQ(held.size(), second.size()) << row.what << ": the extracted block";
                if (row.fault != Fault::ReadFile) {
                    EXPECT_EQ(held, second) << row.what;
                }
                if (row.fault == Fault::ReadFile) {
                    EXPECT_EQ(held, Bytes(second.size(), 0)) << row.what;
                }
            } else {
                // After a successful file output the slot no longer holds the entry's 50 bytes but
                // a fresh block of 200 zeros.
                EXPECT_EQ(held, Bytes(200, 0)) << row.what << ": the 200-byte zero block";
            }
            // The block now belongs to the caller. It has to go before the leak check below, or it
            // would count as leaked.
            LocalFree(handle);
        }
        // When only the zero block fails, the result is RESULT_ABORTED although the file was
        // written in full, so the file is checked apart from the result code.
        if (row.outputFlags == kFileOut) {
            const bool left = std::filesystem::exists(folder_ / "SECOND.TXT");
            EXPECT_EQ(left, row.outputFileLeft) << row.what << ": output file";
            if (left) {
                EXPECT_EQ(testsupport::ReadBytes((folder_ / "SECOND.TXT").string()), second) << row.what;
            }
        }
        EXPECT_NOTHING_LEAKED(before);
    }
}

// GetArchiveInfo (the listing freed) or GetFileInfo of `name`, on a file.
void ListOrLookUp(Call call, const std::string& path, const char* name) {
    // ASSERT_EQ needs a function that returns void. A failure leaves this helper only, and the
    // calling test goes on to its own checks.
    if (call == Call::List) {
        HLOCAL handle = nullptr;
        ASSERT_EQ(Arch().getArchiveInfo(path.c_str(), 0, INPUT_FILE, &handle), RESULT_OK);
        LocalFree(handle);
    } else {
        uint8_t record[kFileInfoSize];
        ASSERT_EQ(Arch().getFileInfo(path.c_str(), 0, name, INPUT_FILE, record), RESULT_OK);
    }
}

// Reading cost, as counts of bytes: listing and lookup read the header and the whole
// directory, and nothing of the data area. The same directory over an empty data area (every
// entry 0 bytes, the file ending where the directory does) costs exactly as much, so a read
// that reached even one byte into the data area would cost more with the data there.
TEST_F(ArchFaults, ListingReadsHeaderAndDirectoryOnly) {
    // The large entry sits between two small ones, so a read that runs on past the directory, or
    // skips through the data to reach C, shows clearly in the count.
    const std::vector<ArchiveEntry> entries = {{"A", Bytes(10, 'a')}, {"BIG", Bytes(1 << 20, 'b')}, {"C", Bytes(10, 'c')}};
    // Names and number of entries stay the same, so both archives have a directory of the same
    // length: 32 + 3 * 32 = 128 bytes up to its end.
    std::vector<ArchiveEntry> emptied = entries;
    for (ArchiveEntry& e : emptied) e.data.clear();
    const uint64_t directoryEnd = writers::WriteArchive(ArchiveFlavor::Cla, emptied).size();
    for (const Call call : {Call::List, Call::LookUp}) {
        SCOPED_TRACE(call == Call::List ? "GetArchiveInfo" : "GetFileInfo");
        // Index 0 is the archive with data, index 1 the one without.
        uint64_t bytesRead[2] = {};
        for (size_t k = 0; k < 2; ++k) {
            const std::string path = testsupport::TempPath(k == 0 ? "cost.cla" : "cost-empty.cla");
            testsupport::WriteBytes(path, writers::WriteArchive(ArchiveFlavor::Cla, k == 0 ? entries : emptied));
            // Reset after the archive is written, so that the count covers the one export call.
            standin::ResetCounters();
            ListOrLookUp(call, path, "C");
            bytesRead[k] = standin::FileBytesRead();
        }
        // A lower bound, since the head may be read once to recognize the format and again with
        // the directory. Without it, two counts of 0 would satisfy the comparison below.
        EXPECT_GE(bytesRead[1], directoryEnd) << "the header and the whole directory";
        EXPECT_EQ(bytesRead[0], bytesRead[1]) << "nothing of the data area";
    }
}

TEST_F(ArchFaults, CompressedListingExpandsOnlyToTheDirectorysEnd) {
#if !defined(VELMORIN_ARCHIVE_FIXTURES)
    GTEST_SKIP() << "no mscompress or python3 in this build: no compressed archive fixtures";
#else
    // mscompress's container of three entries around a 3 MiB data area.
    const std::string packed = ProgramDirectory() + "/" VELMORIN_ARCHIVE_FIXTURES "/large.cl_";
    const auto fileSize = std::filesystem::file_size(packed);
    // Gives the limit on bytes read its meaning: 100000 of more than 3000000 is under a thirtieth
    // of the file.
    ASSERT_GT(fileSize, 3000000u);
    // A 32-byte header and three 32-byte slots, 128 bytes, measured in expanded bytes and not in
    // bytes of the packed file.
    const uint64_t directoryEnd = 32 + 32 * 3;
    for (const Call call : {Call::List, Call::LookUp}) {
        // The counters add up across calls, so each pass starts from zero.
        standin::ResetCounters();
        ListOrLookUp(call, packed, "TAIL.TXT");
        EXPECT_LE(standin::LzBytesExpanded(), directoryEnd) << "expanded no farther than the directory";
        // The head, and what LZ32 reads from the file in one buffer: far less than the file.
        EXPECT_LT(standin::FileBytesRead(), 100000u);
    }
#endif
}

}  // namespace
