// RecognizeArchive over hand-made heads and every head length, each head placed right in front
// of an inaccessible page, so that a read at or past headLength faults; and the output-name
// rule of GetFile's file output.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "ArchiveFormat.h"
#include "ArchiveWriter.h"
#include "OutputNames.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::FromHex;
using writers::ArchiveEntry;
using writers::ArchiveFlavor;

// `bytes` copied so that the first byte past them starts a PROT_NONE page.
class GuardedBytes {
public:
    // Places the bytes at the end of the writable pages. With 4096-byte pages, 12 bytes round up
    // to 4096, plus a spare page gives room_ 8192 and span_ 12288, and data_ is base_ + 8180. For
    // no bytes, room_ is the spare page alone and data_ is the guard page itself: a valid non-null
    // pointer at which any read faults.
    explicit GuardedBytes(const Bytes& bytes) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        room_ = (bytes.size() + page - 1) / page * page + page;
        span_ = room_ + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        // mprotect needs a page-aligned address, which holds because room_ is a multiple of the
        // page size.
        EXPECT_EQ(mprotect(base_ + room_, page, PROT_NONE), 0);
        data_ = base_ + room_ - bytes.size();
        // An empty vector's data() may be null, which memcpy does not accept even for a length of
        // 0.
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    // span_ counts the guard page too, so the whole mapping goes at once, and pointers from data()
    // end with it.
    ~GuardedBytes() { munmap(base_, span_); }
    // A copy would unmap the same pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const uint8_t* data() const { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t room_ = 0, span_ = 0;
};

// The return value of RecognizeArchive together with its three outputs, so that a test can see
// which outputs were written.
struct Recognition {
    int32_t result;
    uint32_t dataStart, entryCount;
    ArchiveKind kind;
};

using testsupport::kUntouchedValue;

// Copies the head at its exact length in front of the guard page, so the length passed and the
// readable bytes agree. A length beyond the head is cut to the head's size.
Recognition Recognize(const Bytes& head, size_t length) {
    Bytes exact(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(length, head.size())));
    GuardedBytes guarded(exact);
    // The outputs start as sentinels, the kind included by a cast, so that a write on failure can
    // be detected.
    Recognition r{0, kUntouchedValue, kUntouchedValue, static_cast<ArchiveKind>(kUntouchedValue)};
    r.result = RecognizeArchive(guarded.data(), static_cast<uint32_t>(exact.size()), &r.dataStart, &r.entryCount, &r.kind);
    return r;
}

Bytes Header(const char* hex) { return FromHex(hex); }

Bytes Compressed(const Bytes& content, writers::SzddEncoding encoding) { return writers::WriteSzdd(content, encoding); }

// Writes count at offset 4 and dataStart at offset 8, low byte first: 128 becomes 80 00 00 00. The
// two are not checked against each other, because several rows need a pair that disagrees.
Bytes ClaHeader(uint32_t count, uint32_t dataStart) {
    Bytes h(32, 0);
    // Four bytes, so the literal's terminating NUL is copied as part of the magic.
    std::memcpy(h.data(), "CLA", 4);
    for (int i = 0; i < 4; ++i) {
        h[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
        h[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(dataStart >> (8 * i));
    }
    return h;
}

TEST(RecognizeArchive, Heads) {
    // Two slots, both empty, still put the data at 32 + 2 * 32 = 96: recognition goes by the
    // header's count, not by the slots in use.
    const Bytes archiveWithEmptySlots =
        writers::WriteArchive(ArchiveFlavor::Cla, {{"A", {1}, true}, {"B", {2}, true}});
    const Bytes cla3 = ClaHeader(3, 128);
    struct Row {
        const char* what;
        Bytes head;
        int32_t result;
        uint32_t dataStart, entryCount;
        ArchiveKind kind;
    };
    // A head is accepted when it has at least one slot and its data start is (count + 1) * 32. For
    // 3 slots that is 128, so 96 and 160 are each one slot off. With 0x7FFFFFF slots the product
    // is 0x100000000, whose low 32 bits are 0; the row's data start of 0 would match them, so only
    // a check for overflow rejects it. One slot fewer gives 0xFFFFFFE0, which still fits. In
    // rejected rows the last three values are fillers.
    const Row rows[] = {
        {"CLA, 3 slots, data at 128", cla3, 1, 128, 3, ARCHIVE_CLA},
        {"CLA, data start 96", ClaHeader(3, 96), 0, 0, 0, ARCHIVE_CLA},
        {"CLA, data start 160", ClaHeader(3, 160), 0, 0, 0, ARCHIVE_CLA},
        {"CLA, 0 slots", ClaHeader(0, 32), 0, 0, 0, ARCHIVE_CLA},
        {"CLA magic without its NUL", Header("43 4C 41 20 03 00 00 00 80 00 00 00"), 0, 0, 0, ARCHIVE_CLA},
        {"CPA, 2 slots at 12, offset 4 ignored",
         Header("43 50 41 00 77 77 77 77 60 00 00 00 02 00 00 00"), 1, 96, 2, ARCHIVE_CPA},
        {"CPA, 0 slots", Header("43 50 41 00 03 00 00 00 20 00 00 00 00 00 00 00"), 0, 0, 0, ARCHIVE_CPA},
        {"CPA, count at 4 only (a CLA's place)", Header("43 50 41 00 02 00 00 00 60 00 00 00 00 00 00 00"), 0, 0,
         0, ARCHIVE_CPA},
        {"0x7FFFFFF slots: the product needs 33 bits", ClaHeader(0x7FFFFFF, 0), 0, 0, 0, ARCHIVE_CLA},
        {"0xFFFFFFFF slots: the product wraps to 0", ClaHeader(0xFFFFFFFF, 0), 0, 0, 0, ARCHIVE_CLA},
        {"0x7FFFFFE slots: the largest directory", ClaHeader(0x7FFFFFE, 0xFFFFFFE0), 1, 0xFFFFFFE0, 0x7FFFFFE,
         ARCHIVE_CLA},
        {"every slot empty", archiveWithEmptySlots, 1, 96, 2, ARCHIVE_CLA},
        {"SZDD of a CLA, literals", Compressed(cla3, writers::SzddEncoding::Literals), 1, 128, 3, ARCHIVE_CLA_SZDD},
        // Eight literals, then 80 and a reference that copies bytes 5-7 (zeros) to 9-11.
        {"SZDD of a CLA, flag byte FF and a reference",
         Header("53 5A 44 44 88 F0 27 33 41 00 0C 00 00 00  FF 43 4C 41 00 03 00 00 00 01 80 F5 F0"), 1, 128, 3,
         ARCHIVE_CLA_SZDD},
        {"SZDD, first flag byte 03", Header("53 5A 44 44 88 F0 27 33 41 00 20 00 00 00  03 43 4C 41 00 FF 03 00 00 00 "
                                            "80 00 00 00 00 00 00 00"),
         0, 0, 0, ARCHIVE_CLA},
        {"SZDD of a CPA", Compressed(Header("43 50 41 00 00 00 00 00 60 00 00 00 02 00 00 00"),
                                     writers::SzddEncoding::Literals),
         0, 0, 0, ARCHIVE_CLA},
        {"SZDD, CLA literals but 0 slots", Compressed(ClaHeader(0, 32), writers::SzddEncoding::Literals), 0, 0, 0,
         ARCHIVE_CLA},
        {"SZDD, wrong signature", Header("53 5A 44 44 88 F0 27 34 41 00 20 00 00 00  FF 43 4C 41 00 03 00 00 00 80 "
                                         "00 00 00 00 00 00 00"),
         0, 0, 0, ARCHIVE_CLA},
        {"nothing", Bytes(kHostHeadLength, 0), 0, 0, 0, ARCHIVE_CLA},
    };
    for (const Row& row : rows) {
        const Recognition r = Recognize(row.head, row.head.size());
        EXPECT_EQ(r.result, row.result) << row.what;
        // The kind is compared too, since a compressed CLA yields the same data start and count as
        // a plain one.
        if (row.result == 1) {
            EXPECT_EQ(r.dataStart, row.dataStart) << row.what;
            EXPECT_EQ(r.entryCount, row.entryCount) << row.what;
            EXPECT_EQ(r.kind, row.kind) << row.what;
        } else {
            EXPECT_EQ(r.dataStart, kUntouchedValue) << row.what << ": outputs are written on success only";
            EXPECT_EQ(r.entryCount, kUntouchedValue) << row.what;
            EXPECT_EQ(static_cast<uint32_t>(r.kind), kUntouchedValue) << row.what;
        }
    }
}

// Every head length from 0 to 2048: each archive is recognized from the length its tests read
// on, never below it, and no length makes the recognizer touch a byte past the head.
TEST(RecognizeArchive, EveryHeadLength) {
    // Five entries of 700 bytes make both plain archives longer than the longest head tried.
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 5; ++i) entries.push_back({"ENTRY" + std::to_string(i), Bytes(700, static_cast<uint8_t>(i))});
    const Bytes cla = writers::WriteArchive(ArchiveFlavor::Cla, entries);
    const Bytes cpa = writers::WriteArchive(ArchiveFlavor::Cpa, entries);
    struct Row {
        const char* what;
        Bytes file;
        size_t firstLength;  // the shortest head that is recognized
        ArchiveKind kind;
    };
    const Row rows[] = {
        {"CLA: bytes 0-11", cla, 12, ARCHIVE_CLA},
        {"CPA: bytes 0-15", cpa, 16, ARCHIVE_CPA},
        // 14 header bytes, then flag + 8 literals + flag + 1 literal give bytes 0-8 of the CLA
        // header; bytes 9-11 (the data start's upper bytes, all zero here) come from the
        // zeroed scratch.
        {"SZDD of literals", Compressed(cla, writers::SzddEncoding::Literals), 25, ARCHIVE_CLA_SZDD},
    };
    for (const Row& row : rows) {
        // Without this, Recognize would cut the longer lengths to the file's size and the loop
        // would repeat one head.
        ASSERT_GE(row.file.size(), kHostHeadLength) << row.what;
        for (size_t length = 0; length <= kHostHeadLength; ++length) {
            const Recognition r = Recognize(row.file, length);
            // Fatal, so that a wrong threshold reports its first bad length instead of one failure
            // for each length after it.
            ASSERT_EQ(r.result, length >= row.firstLength ? 1 : 0) << row.what << ", head length " << length;
            if (r.result == 1) {
                ASSERT_EQ(r.kind, row.kind) << row.what << ", head length " << length;
            }
        }
    }
    // A compressed stream with references: recognized from some length on, and by 48 bytes, the
    // head that the file readers take.
    const Bytes packed = Compressed(cla, writers::SzddEncoding::Compress);
    // 0 stands for not yet recognized. The exact threshold depends on how the compressor chose its
    // tokens, so the loop finds it instead of expecting a fixed number.
    size_t first = 0;
    for (size_t length = 0; length <= kHostHeadLength; ++length) {
        const Recognition r = Recognize(packed, length);
        // Set before the assertion, which then demands 0 up to this length and 1 from it on. A
        // longer head that is no longer recognized fails, and so does a success at length 0.
        if (r.result == 1 && first == 0) first = length;
        ASSERT_EQ(r.result, first != 0 ? 1 : 0) << "compressed, head length " << length;
    }
    // 14 header bytes, a flag byte and the literals C, L and A make 18. This also fails when no
    // length was recognized, as first is then still 0.
    EXPECT_GE(first, 18u);
    EXPECT_LE(first, 48u);
}

TEST(IsSafeOutputName, Names) {
    struct Row {
        const char* name;
        bool safe;
    };
    // The rows pin down these rules. A leading slash of either kind and a colon anywhere are
    // refused, as is a component of two or more dots, even with a space after them; a single dot
    // passes. Device names are matched in any case, in each component, on the part before the
    // first dot without its trailing spaces, so "NUL .X" and "sub/CON" are refused. COM and LPT
    // need exactly one digit after them: COM1 is refused, COM10 and LPT00 pass.
    const Row rows[] = {
        {"README.TXT", true}, {"sub/file.bin", true}, {"sub\\file.bin", true}, {"a..b", true},
        {"..a", true},        {"CONSOLE", true},      {"COM10", true},         {"LPT00", true},
        {"CON2", true},       {"ACON", true},         {".", true},             {"x/./y", true},
        {"", false},          {"\\WINDOWS", false},   {"/etc/passwd", false},  {"C:X.BIN", false},
        {"X.BIN:stream", false}, {"..", false},       {"../X", false},         {"..\\X", false},
        {"a/../../X", false}, {"a\\..", false},       {"a/..", false},         {".. ", false},
        {"...", false},       {"CON", false},         {"con", false},          {"Con.txt", false},
        {"PRN", false},       {"AUX.DAT", false},     {"nul", false},          {"NUL .X", false},
        {"COM1", false},      {"com9.log", false},    {"LPT1", false},         {"lpt9.x.y", false},
        {"sub/CON", false},   {"NUL/x", false},       {"CONOUT$", false},      {"conin$", false},
        // Port 0, and the superscript digits 1, 2, 3 of the ANSI code page (B9, B2, B3).
        {"COM0", false},      {"lpt0.txt", false},    {"LPT0 .X", false},      {"sub/com0", false},
        {"COM\xB9", false},  {"com\xB2.log", false}, {"COM\xB3 ", false},   {"LPT\xB9", false},
        {"lpt\xB2.x", false}, {"LPT\xB3 .DAT", false}, {"COM\xB4", true},   {"LPT\xB1", true},
        {"COM\xB9\xB9", true}, {"CON\xB9", true},
    };
    // The quotes make the empty name and trailing spaces visible in a failure message.
    for (const Row& row : rows) EXPECT_EQ(IsSafeOutputName(row.name), row.safe) << '"' << row.name << '"';
}

}  // namespace
