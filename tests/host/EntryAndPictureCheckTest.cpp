// The host's own measures of damaged input: how much of an entry an archive holds (plain, and
// in an SZDD container expanded through LZ32: the stand-in natively, Wine's under Wine), and how
// much of a picture's data its file holds against what its header needs.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveWriter.h"
#include "EntryCheck.h"
#include "PictureCheck.h"
#include "PictureWriter.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;

// The first n bytes of b, standing for a file cut short there. n must not be above b.size(), since
// the end iterator is formed without a check.
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// With the data starting at 128, sizes 10, 4 and 4000 put the entries at 128, 138 and 142, and the
// counts expected below follow from that. The name "X.CLA" matters too: the memory search test
// depends on its bytes in the second slot.
const std::vector<writers::ArchiveEntry> kEntries = {{"FIRST.TXT", Bytes(10, 'a'), false},
                                                     {"X.CLA", Bytes{'C', 'L', 'A', 0}, false},
                                                     {"LAST.BIN", Bytes(4000, 'b'), false}};

TEST(EntryCheck, ExtentsSayHowMuchOfEachEntryTheArchiveHolds) {
    const Bytes plain = writers::WriteArchive(writers::ArchiveFlavor::Cla, kEntries);
    // A 32-byte header, then a 32-byte directory slot for each entry: 32 + 32 * 3 = 128.
    const size_t dataStart = 32 + 32 * kEntries.size();
    struct Case {
        const char* what;
        Bytes file;
        // Bytes of each entry still held, in the order of kEntries. A cut 3 bytes into the data
        // gives {3, 0, 0}.
        uint64_t present[3];
    };
    const Case cases[] = {
        {"whole", plain, {10, 4, 4000}},
        {"cut inside the last entry", Cut(plain, plain.size() - 100), {10, 4, 3900}},
        {"cut inside the first entry", Cut(plain, dataStart + 3), {3, 0, 0}},
        {"in SZDD, whole", writers::WriteSzdd(plain), {10, 4, 4000}},
        // 1000 stream bytes of literals expand to 888: the last entry (from 142) holds 746.
        {"in SZDD, stored literally and cut", Cut(writers::WriteSzdd(plain, writers::SzddEncoding::Literals), 14 + 1000),
         {10, 4, 746}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::TempPath("extent.cla");
        testsupport::WriteBytes(path, c.file);
        // Declared inside the loop, so one case's archive is gone before the next case writes its
        // file.
        host::ArchiveData archive;
        std::string error;
        ASSERT_TRUE(archive.Open(path, error)) << error;
        for (size_t k = 0; k < kEntries.size(); ++k) {
            host::EntryExtent extent;
            // Entry k has its slot at 32 * (k + 1), past the header. Locate must succeed even for
            // an entry with no bytes left: the shortage shows in extent.present, not in the
            // result.
            ASSERT_TRUE(archive.Locate(static_cast<uint32_t>(32 * (k + 1)), static_cast<uint32_t>(kEntries[k].data.size()),
                                       extent));
            EXPECT_EQ(extent.present, c.present[k]) << kEntries[k].name;
        }
    }
}

TEST(EntryCheck, MemoryInputIsOfferedOnlyWhereItsSearchFindsTheSlot) {
    const std::string path = testsupport::TempPath("search.cla");
    testsupport::WriteBytes(path, writers::WriteSzdd(writers::WriteArchive(writers::ArchiveFlavor::Cla, kEntries)));
    host::ArchiveData archive;
    std::string error;
    ASSERT_TRUE(archive.Open(path, error)) << error;
    ASSERT_NE(archive.Image(), nullptr);
    EXPECT_TRUE(archive.HoldsDirectory());
    // The name "X.CLA" in slot 1 puts "CLA" and a NUL at 64 + 2: slots from there on are not
    // found from memory.
    EXPECT_TRUE(archive.MemoryFindsSlot(32));
    // The last slot that is found: it begins two bytes before the match at 66, while slot 96
    // begins after it.
    EXPECT_TRUE(archive.MemoryFindsSlot(64));
    EXPECT_FALSE(archive.MemoryFindsSlot(96));
}

TEST(PictureCheck, TheDataAPictureNeedsAgainstWhatItsFileHolds) {
    const writers::StoredPicture p24 = writers::PatternPicture(6, 4, 24, 3);  // rows of 20 bytes
    // Rows of 5 bytes are padded to 8, so 3 rows take 24; the 16 colours take 64 more.
    const writers::StoredPicture p8 = writers::PatternPicture(5, 3, 8, 4, 16);
    const Bytes cp2 = writers::WriteCp2(p24);
    const Bytes packed = writers::WriteCp2(p24, writers::PixelBlock::Compressed);
    const Bytes cmp8 = writers::WriteCmp(p8);
    const Bytes amp8 = writers::WriteAmp(p8);
    // The 112 bytes become 14 groups of a flag byte and 8 literals. Cutting 9 bytes off the end
    // drops one whole group, which leaves 104.
    const Bytes gmp = writers::WriteSzdd(writers::WriteCmp(p24), writers::SzddEncoding::Literals);
    struct Case {
        const char* what;
        Bytes file;
        bool whole;
        // True where the SZDD stream itself is what ends early; a whole GMP expects false.
        bool container;
        // Both count from the start of the picture's header, and for a GMP in expanded bytes. For
        // a compressed CP2, needed keeps its full value when the last byte is cut, so it cannot be
        // taken from the file's size.
        uint64_t needed, present;
    };
    const Case cases[] = {
        {"CP2 whole", cp2, true, false, 32 + 80, 112},
        {"CP2 cut in its rows", Cut(cp2, 52), false, false, 112, 52},
        {"CP2 cut in its header's tail", Cut(cp2, 24), false, false, 112, 24},
        {"compressed CP2 whole", packed, true, false, packed.size(), packed.size()},
        {"compressed CP2 cut in its stream", Cut(packed, packed.size() - 1), false, false, packed.size(), packed.size() - 1},
        {"8-bit CMP cut in its colour table", Cut(cmp8, 32 + 40), false, false, 32 + 64 + 24, 72},
        {"8-bit AMP whole", amp8, true, false, amp8.size(), amp8.size()},
        {"GMP whole", gmp, true, false, 32 + 80, 112},
        {"GMP whose stream ends early", Cut(gmp, gmp.size() - 9), false, true, 112, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host::PictureData d = host::MeasurePicture(c.file.data(), c.file.size());
        ASSERT_TRUE(d.measured);
        EXPECT_EQ(d.Whole(), c.whole);
        EXPECT_EQ(d.container, c.container);
        EXPECT_EQ(d.needed, c.needed);
        EXPECT_EQ(d.present, c.present);
        // The message must be empty exactly when nothing is missing.
        EXPECT_EQ(d.Shortfall().empty(), c.whole) << d.Shortfall();
    }
    const Bytes text = {'h', 'i'};
    EXPECT_FALSE(host::MeasurePicture(text.data(), text.size()).measured);
}

}  // namespace
