// Bad input through the exports of both modules, the way a host meets it: files cut at every
// length, counts and sizes at and past their limits, a folder or a device given as the file,
// and archives and pictures that claim more than they hold. Each
// case checks the answer, that nothing is left open or allocated, that the host's variables
// are written only on success, and that the source file is never changed. Natively and under
// Wine against the real DLLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "PictureWriter.h"
#include "PluginModules.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::kUntouchedHandle;
using writers::ArchiveEntry;
using writers::ArchiveFlavor;

constexpr uint32_t kMemoryOut = OUTPUT_MEMORY << kOutputKindShift;

using testsupport::HostImage;
using testsupport::TakeBlock;

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Arch().Whole() && Pict().Whole());
        before_ = testsupport::CurrentResources();
    }
    void TearDown() override { EXPECT_NOTHING_LEAKED(before_); }

    struct Listing {
        int32_t result;
        std::vector<Bytes> records;  // without the end mark
    };
    Listing List(const char* source, uint32_t flags) {
        HLOCAL block = kUntouchedHandle;
        Listing l{Arch().getArchiveInfo(source, 0, flags, &block), {}};
        if (l.result != RESULT_OK) {
            EXPECT_EQ(block, kUntouchedHandle);
            return l;
        }
        const Bytes bytes = TakeBlock(block);
        for (size_t at = 0; at + kFileInfoSize < bytes.size(); at += kFileInfoSize) {
            l.records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + kFileInfoSize));
        }
        return l;
    }
    struct Extracted {
        int32_t result;
        Bytes block;
    };
    Extracted Extract(const char* source, int32_t position, uint32_t flags) {
        HLOCAL slot = kUntouchedHandle;
        Extracted e{Arch().getFile(source, position, &slot, flags | kMemoryOut, nullptr, 0), {}};
        if (e.result == RESULT_OK) {
            e.block = TakeBlock(slot);
        } else {
            EXPECT_EQ(slot, kUntouchedHandle);
        }
        return e;
    }
    struct Bitmap {
        int32_t result;
        Bytes info, bits;
    };
    Bitmap Decode(const char* source, int32_t offsetOrLength, uint32_t flags) {
        HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
        Bitmap b{Pict().getPicture(source, offsetOrLength, flags, &info, &bits, nullptr, 0), {}, {}};
        if (b.result == RESULT_OK) {
            b.info = TakeBlock(info);
            b.bits = TakeBlock(bits);
        } else {
            EXPECT_TRUE(info == kUntouchedHandle && bits == kUntouchedHandle);
        }
        return b;
    }
    int32_t Describe(const char* source, int32_t offsetOrLength, uint32_t flags, Bytes* record) {
        Bytes r(32, 0xA5);
        const int32_t result = Pict().getPictureInfo(source, offsetOrLength, flags, r.data());
        for (size_t i = result == RESULT_OK ? kPictureInfoSize : 0; i < r.size(); ++i) EXPECT_EQ(r[i], 0xA5) << i;
        *record = r;
        return result;
    }
    std::string Save(const std::string& name, const Bytes& bytes) {
        const std::string path = testsupport::TempPath(name);
        testsupport::WriteBytes(path, bytes);
        return path;
    }

    testsupport::Resources before_;
};

std::vector<ArchiveEntry> ThreeEntries() {
    return {{"FIRST.TXT", Bytes(90, 'f'), false}, {"GONE", Bytes(5, 'g'), true}, {"THIRD.BIN", Bytes(40, 't'), false}};
}

// A plain archive cut at every length: below the header's 12 (CLA) or 16 (CPA) bytes it is no
// archive; after that it lists exactly the slots whose 32 bytes it holds, and extracts each at
// its full size, with zeros where the file ends.
TEST_F(BadInput, ArchivesCutAtEveryLength) {
    for (ArchiveFlavor flavor : {ArchiveFlavor::Cla, ArchiveFlavor::Cpa}) {
        const Bytes whole = writers::WriteArchive(flavor, ThreeEntries());
        const size_t headerReach = flavor == ArchiveFlavor::Cla ? 12 : 16;
        const std::string path = testsupport::TempPath("cut.cla");
        for (size_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE((flavor == ArchiveFlavor::Cla ? "CLA cut at " : "CPA cut at ") + std::to_string(length));
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            testsupport::WriteBytes(path, cut);
            const Listing l = List(path.c_str(), INPUT_FILE);
            if (length < headerReach) {
                EXPECT_EQ(l.result, RESULT_UNKNOWN_FORMAT);
                continue;
            }
            ASSERT_EQ(l.result, RESULT_OK);
            size_t held = 0;  // occupied slots whose 32 bytes the cut file holds
            for (uint32_t k : {0u, 2u}) held += 32 * (k + 2) <= length ? 1 : 0;
            ASSERT_EQ(l.records.size(), held);
            for (const Bytes& rec : l.records) {
                const uint32_t position = ReadLe32(rec.data() + 8);
                const uint32_t size = ReadLe32(rec.data() + 16);
                const Extracted e = Extract(path.c_str(), static_cast<int32_t>(position), INPUT_FILE);
                ASSERT_EQ(e.result, RESULT_OK);
                ASSERT_EQ(e.block.size(), size);
                const uint32_t offset = ReadLe32(whole.data() + position + 16);
                for (size_t b = 0; b < size; ++b) {
                    const size_t at = 128 + offset + b;
                    ASSERT_EQ(e.block[b], at < length ? whole[at] : 0) << "byte " << b;
                }
            }
            EXPECT_EQ(testsupport::ReadBytes(path), cut) << "the archive is never changed";
        }
    }
}

// A compressed archive cut at every length lists a prefix of what the whole one lists, or is
// not an archive at all; it never lists an entry the whole one does not.
TEST_F(BadInput, CompressedArchivesCutAtEveryLength) {
    const Bytes plain = writers::WriteArchive(ArchiveFlavor::Cla, ThreeEntries());
    const Bytes whole = writers::WriteSzdd(plain);
    const std::string path = testsupport::TempPath("cut.cl_");
    testsupport::WriteBytes(path, whole);
    const Listing full = List(path.c_str(), INPUT_FILE);
    ASSERT_EQ(full.result, RESULT_OK);
    ASSERT_EQ(full.records.size(), 2u);
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        testsupport::WriteBytes(path, cut);
        const Listing l = List(path.c_str(), INPUT_FILE);
        ASSERT_TRUE(l.result == RESULT_OK || l.result == RESULT_UNKNOWN_FORMAT) << l.result;
        ASSERT_LE(l.records.size(), full.records.size());
        for (size_t i = 0; i < l.records.size(); ++i) EXPECT_EQ(l.records[i], full.records[i]);
        for (int32_t position : {32, 96}) {
            const Extracted e = Extract(path.c_str(), position, INPUT_FILE);
            EXPECT_TRUE(e.result == RESULT_OK || e.result == RESULT_UNKNOWN_FORMAT) << e.result;
        }
        EXPECT_EQ(testsupport::ReadBytes(path), cut);
    }
}

// Every picture kind cut at every length, from a file and from memory: the answer is a bitmap
// with the whole picture's header, or a refusal; never a different picture.
TEST_F(BadInput, PicturesCutAtEveryLength) {
    using writers::PatternPicture;
    using writers::PixelBlock;
    const auto p8 = PatternPicture(6, 3, 8, 11, 4);
    const auto p16 = PatternPicture(3, 3, 16, 12);
    const Bytes cmp = writers::WriteCmp(p8);
    const Bytes cp2 = writers::WriteCp2(p16, PixelBlock::Compressed);
    const struct {
        const char* name;
        Bytes bytes;
    } pictures[] = {{"AMP", writers::WriteAmp(p8)}, {"CMP", cmp}, {"CP2 compressed", cp2},
                    {"GMP", writers::WriteSzdd(cmp)}, {"CP2 in SZDD", writers::WriteSzdd(cp2)}};
    const std::string path = testsupport::TempPath("cut.pic");
    for (const auto& picture : pictures) {
        const Bytes image = HostImage(picture.bytes);
        const Bitmap full = Decode(reinterpret_cast<const char*>(image.data()), static_cast<int32_t>(picture.bytes.size()), INPUT_MEMORY);
        ASSERT_EQ(full.result, RESULT_OK) << picture.name;
        for (size_t length = 0; length < picture.bytes.size(); ++length) {
            SCOPED_TRACE(std::string(picture.name) + " cut at " + std::to_string(length));
            const Bytes cut(picture.bytes.begin(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            testsupport::WriteBytes(path, cut);
            const Bitmap fromFile = Decode(path.c_str(), 0, INPUT_FILE);
            const Bytes cutImage = HostImage(cut);
            const Bitmap fromMemory = Decode(reinterpret_cast<const char*>(cutImage.data()), static_cast<int32_t>(length), INPUT_MEMORY);
            // An empty file has no byte at offset 0: as an offset at the end of the file.
            EXPECT_EQ(fromFile.result, length == 0 ? RESULT_ABORTED : fromMemory.result);
            for (const Bitmap* b : {&fromFile, &fromMemory}) {
                ASSERT_TRUE(b->result == RESULT_OK || b->result == RESULT_UNKNOWN_FORMAT || (b == &fromFile && length == 0))
                    << b->result;
                if (b->result == RESULT_OK) {
                    // The same header; colour-table bytes that a cut stream no longer yields are zero.
                    ASSERT_EQ(b->info.size(), full.info.size());
                    EXPECT_TRUE(std::equal(b->info.begin(), b->info.begin() + 40, full.info.begin()));
                    for (size_t e = 40; e < b->info.size(); ++e) {
                        EXPECT_TRUE(b->info[e] == full.info[e] || b->info[e] == 0) << "colour-table byte " << e;
                    }
                    EXPECT_EQ(b->bits.size(), full.bits.size());
                }
            }
            EXPECT_EQ(testsupport::ReadBytes(path), cut) << "the picture is never changed";
        }
    }
}

// Slot counts and entry sizes at and past their limits.
TEST_F(BadInput, CountsAndSizesAtTheirLimits) {
    const Bytes good = writers::WriteArchive(ArchiveFlavor::Cla, ThreeEntries());
    auto withCount = [&](uint32_t count) {
        Bytes b = good;
        writers::PutLe32(b, 4, count);
        writers::PutLe32(b, 8, static_cast<uint32_t>((uint64_t{count} + 1) * 32));
        return b;
    };
    const struct {
        const char* what;
        Bytes archive;
        int32_t listed;  // RESULT_OK: records expected; else the code
        size_t records;
    } counts[] = {
        {"entryCount 0", withCount(0), RESULT_UNKNOWN_FORMAT, 0},
        {"entryCount 1", withCount(1), RESULT_OK, 1},
        // The file holds 7 whole slots: the 3 written and 4 of data, read as slots as the header says.
        {"entryCount 0x7FFFFFE (the largest whose data start fits)", withCount(0x7FFFFFE), RESULT_OK, 6},
        {"entryCount 0x7FFFFFF: data start does not fit in 32 bits", withCount(0x7FFFFFF), RESULT_UNKNOWN_FORMAT, 0},
        {"entryCount 0xFFFFFFFF", withCount(0xFFFFFFFF), RESULT_UNKNOWN_FORMAT, 0},
        {"entryCount 0x80000000 (negative as int32)", withCount(0x80000000), RESULT_UNKNOWN_FORMAT, 0},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.what);
        const std::string path = Save("count.cla", c.archive);
        const Listing l = List(path.c_str(), INPUT_FILE);
        ASSERT_EQ(l.result, c.listed);
        EXPECT_EQ(l.records.size(), c.records);
        EXPECT_EQ(testsupport::ReadBytes(path), c.archive);
    }

    // An entry's size: the block is exactly that size, zeros past the file, or a refusal when
    // no host block of that size can be had; never a read past the file.
    for (uint32_t size : {0u, 1u, 0x7FFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE("entry size " + std::to_string(size));
        Bytes b = good;
        writers::PutLe32(b, 32 + 20, size);
        const std::string path = Save("size.cla", b);
        const Listing l = List(path.c_str(), INPUT_FILE);
        ASSERT_EQ(l.result, RESULT_OK);
        EXPECT_EQ(ReadLe32(l.records.at(0).data() + 16), size);
        const Extracted e = Extract(path.c_str(), 32, INPUT_FILE);
        if (size <= 0x7FFFFFFu) {
            ASSERT_EQ(e.result, RESULT_OK);
            ASSERT_EQ(e.block.size(), size);
            for (size_t i = 0; i < e.block.size(); ++i) {
                if (e.block[i] != (128 + i < b.size() ? b[128 + i] : 0)) {
                    FAIL() << "byte " << i;
                }
            }
        } else {
            EXPECT_TRUE(e.result == RESULT_OK || e.result == RESULT_NO_MEMORY) << e.result;
            if (e.result == RESULT_OK) {
                EXPECT_EQ(e.block.size(), size);
            }
        }
        EXPECT_EQ(testsupport::ReadBytes(path), b);
    }
}

// Picture sizes, colour counts, stream lengths and SZDD sizes at and past their limits.
TEST_F(BadInput, PictureFieldsAtTheirLimits) {
    using writers::PatternPicture;
    const Bytes cp2 = writers::WriteCp2(PatternPicture(4, 2, 24, 21), writers::PixelBlock::Compressed);
    const Bytes cmp = writers::WriteCmp(PatternPicture(4, 2, 8, 22, 2));
    const Bytes gmp = writers::WriteSzdd(cmp);
    auto patched32 = [](Bytes b, size_t at, uint32_t v) {
        writers::PutLe32(b, at, v);
        return b;
    };
    auto patched16 = [](Bytes b, size_t at, uint16_t v) {
        writers::PutLe16(b, at, v);
        return b;
    };
    const struct {
        const char* what;
        Bytes picture;
        int32_t info;     // GetPictureInfo
        int32_t decoded;  // GetPicture
    } rows[] = {
        {"CP2 width 0", patched32(cp2, 4, 0), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CP2 width 1 (rows longer than their pixels)", patched32(cp2, 4, 1), RESULT_OK, RESULT_OK},
        {"CP2 width 0x7FFFFFF", patched32(cp2, 4, 0x7FFFFFF), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CP2 width 0xFFFFFFFF (negative)", patched32(cp2, 4, 0xFFFFFFFF), RESULT_UNKNOWN_FORMAT, RESULT_UNKNOWN_FORMAT},
        {"CP2 height 0", patched32(cp2, 8, 0), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        // Rows past the data are zero; rows past the largest block make no bitmap.
        {"CP2 height 0x100000", patched32(cp2, 8, 0x100000), RESULT_OK, RESULT_OK},
        {"CP2 height 0xB000000 (rows of 12 bytes: 2 GiB)", patched32(cp2, 8, 0xB000000), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CP2 height 0x80000000 (negative)", patched32(cp2, 8, 0x80000000), RESULT_UNKNOWN_FORMAT, RESULT_UNKNOWN_FORMAT},
        {"CP2 row step 0", patched32(cp2, 16, 0), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CP2 row step 0xFFFFFFFF (one byte a row)", patched32(cp2, 16, 0xFFFFFFFF), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CP2 row step 0x80000000", patched32(cp2, 16, 0x80000000), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        // A stream of no bytes leaves every row zero.
        {"stream length 0", patched32(cp2, 32, 0), RESULT_OK, RESULT_OK},
        // One stream byte begins a token that is read whole, a back-copy's last 3 bytes past it.
        {"stream length 1", patched32(cp2, 32, 1), RESULT_OK, RESULT_OK},
        {"stream length 0x7FFFFFFF, past the data", patched32(cp2, 32, 0x7FFFFFFF), RESULT_OK, RESULT_OK},
        {"stream length 0xFFFFFFFF (negative)", patched32(cp2, 32, 0xFFFFFFFF), RESULT_OK, RESULT_OK},
        {"CMP width 0x7FFF with a short row", patched16(cmp, 12, 0x7FFF), RESULT_UNKNOWN_FORMAT, RESULT_UNKNOWN_FORMAT},
        {"CMP height 0xFFFF (negative)", patched16(cmp, 14, 0xFFFF), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CMP colorCount 0", patched32(cmp, 8, 0), RESULT_OK, RESULT_OK},
        {"CMP colorCount 257", patched32(cmp, 8, 257), RESULT_UNKNOWN_FORMAT, RESULT_UNKNOWN_FORMAT},
        {"CMP colorCount 0x1000000", patched32(cmp, 8, 0x1000000), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"CMP colorCount 0xFFFFFFFF", patched32(cmp, 8, 0xFFFFFFFF), RESULT_UNKNOWN_FORMAT, RESULT_UNKNOWN_FORMAT},
        {"SZDD expandedSize 0", patched32(gmp, 10, 0), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        {"SZDD expandedSize 1", patched32(gmp, 10, 1), RESULT_OK, RESULT_UNKNOWN_FORMAT},
        // Content the stream does not fill reads as zero.
        {"SZDD expandedSize 0x7FFFFFF", patched32(gmp, 10, 0x7FFFFFF), RESULT_OK, RESULT_OK},
        // A block past the signed 32-bit range is one the heap cannot give: no memory, as a failed
        // allocation of it would answer.
        {"SZDD expandedSize 0x80000000", patched32(gmp, 10, 0x80000000), RESULT_OK, RESULT_NO_MEMORY},
        {"SZDD expandedSize 0xFFFFFFFF", patched32(gmp, 10, 0xFFFFFFFF), RESULT_OK, RESULT_NO_MEMORY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = Save("limit.pic", row.picture);
        const Bytes image = HostImage(row.picture);
        Bytes record;
        EXPECT_EQ(Describe(path.c_str(), 0, INPUT_FILE, &record), row.info);
        EXPECT_EQ(Decode(path.c_str(), 0, INPUT_FILE).result, row.decoded);
        EXPECT_EQ(Decode(reinterpret_cast<const char*>(image.data()), static_cast<int32_t>(row.picture.size()), INPUT_MEMORY).result,
                  row.decoded);
        EXPECT_EQ(testsupport::ReadBytes(path), row.picture);
    }
    // Offsets into a picture file at and past their limits.
    const std::string path = Save("offset.pic", cmp);
    for (int32_t offset : {-1, INT32_MIN, static_cast<int32_t>(cmp.size()), 0x7FFFFFFF}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        Bytes record;
        EXPECT_EQ(Describe(path.c_str(), offset, INPUT_FILE, &record), RESULT_ABORTED);
        EXPECT_EQ(Decode(path.c_str(), offset, INPUT_FILE).result, RESULT_ABORTED);
    }
    // A memory image's length at and past its limits: 0 and negative mean no bytes.
    const Bytes image = HostImage(cmp);
    for (int32_t length : {0, -1, INT32_MIN}) {
        EXPECT_EQ(Decode(reinterpret_cast<const char*>(image.data()), length, INPUT_MEMORY).result, RESULT_UNKNOWN_FORMAT)
            << "length " << length;
    }
}

// A folder, or a device, given as the file.
TEST_F(BadInput, FolderOrDeviceAsTheFile) {
    // The devices of the system the test runs on: Linux's natively, Windows' under Wine.
    const std::vector<std::string> devices =
        testsupport::HaveStandIn() ? std::vector<std::string>{"/dev/null", "/dev/zero"} : std::vector<std::string>{"NUL"};
    const std::string folder = testsupport::TempDir();
    EXPECT_EQ(List(folder.c_str(), INPUT_FILE).result, RESULT_READ_ERROR);
    EXPECT_EQ(Extract(folder.c_str(), 32, INPUT_FILE).result, RESULT_READ_ERROR);
    Bytes record(kFileInfoSize, 0x11);
    EXPECT_EQ(Arch().getFileInfo(folder.c_str(), 0, "X", INPUT_FILE, record.data()), RESULT_READ_ERROR);
    Bytes info;
    EXPECT_EQ(Describe(folder.c_str(), 0, INPUT_FILE, &info), RESULT_ABORTED);
    EXPECT_EQ(Decode(folder.c_str(), 0, INPUT_FILE).result, RESULT_ABORTED);
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        // A device reads as no archive (nothing, or zeros) and has no size to load a picture from.
        EXPECT_EQ(List(device.c_str(), INPUT_FILE).result, RESULT_UNKNOWN_FORMAT);
        EXPECT_EQ(Extract(device.c_str(), 32, INPUT_FILE).result, RESULT_UNKNOWN_FORMAT);
        EXPECT_EQ(Describe(device.c_str(), 0, INPUT_FILE, &info), RESULT_ABORTED);
        EXPECT_EQ(Decode(device.c_str(), 0, INPUT_FILE).result, RESULT_ABORTED);
    }
}

// Archives and pictures that claim more than they hold.
TEST_F(BadInput, ClaimsOfMoreThanIsThere) {
    // A directory of 1000 slots in a file of 7 whole slots (3 written, 4 of data): those 7 count,
    // the empty one passed over; a position past them names no slot.
    Bytes archive = writers::WriteArchive(ArchiveFlavor::Cpa, ThreeEntries());
    writers::PutLe32(archive, 12, 1000);
    writers::PutLe32(archive, 8, 1001 * 32);
    std::string path = Save("claims.cpa", archive);
    Listing l = List(path.c_str(), INPUT_FILE);
    ASSERT_EQ(l.result, RESULT_OK);
    EXPECT_EQ(l.records.size(), 6u);
    EXPECT_NE(Extract(path.c_str(), 32 * 500, INPUT_FILE).result, RESULT_OK);

    // An entry whose bytes lie past the end of the file: its block holds zeros.
    archive = writers::WriteArchive(ArchiveFlavor::Cla, ThreeEntries());
    writers::PutLe32(archive, 32 + 16, 0x10000);
    path = Save("claims.cla", archive);
    const Extracted e = Extract(path.c_str(), 32, INPUT_FILE);
    ASSERT_EQ(e.result, RESULT_OK);
    EXPECT_EQ(e.block, Bytes(90, 0));

    // A compressed archive whose header claims more content than its stream holds.
    Bytes packed = writers::WriteSzdd(writers::WriteArchive(ArchiveFlavor::Cla, ThreeEntries()));
    writers::PutLe32(packed, 10, 0xFFFFFFF0);
    path = Save("claims.cl_", packed);
    l = List(path.c_str(), INPUT_FILE);
    ASSERT_EQ(l.result, RESULT_OK);
    EXPECT_EQ(l.records.size(), 2u);

    // A picture taller than its pixels: the rows that are there, then zero rows.
    Bytes picture = writers::WriteCmp(writers::PatternPicture(4, 2, 24, 5));
    writers::PutLe16(picture, 14, 400);
    path = Save("claims.cmp", picture);
    const Bitmap tall = Decode(path.c_str(), 0, INPUT_FILE);
    ASSERT_EQ(tall.result, RESULT_OK);
    ASSERT_EQ(tall.bits.size(), 12u * 400);
    EXPECT_EQ(Bytes(tall.bits.begin() + 24, tall.bits.end()), Bytes(12u * 398, 0));
    // A compressed picture whose stream is shorter than the rows: the rest is zero.
    Bytes cp2 = writers::WriteCp2(writers::PatternPicture(4, 2, 24, 6), writers::PixelBlock::Compressed);
    cp2.resize(cp2.size() - 3);
    path = Save("claims.cp2", cp2);
    const Bitmap b = Decode(path.c_str(), 0, INPUT_FILE);
    ASSERT_EQ(b.result, RESULT_OK);
    EXPECT_EQ(b.bits.size(), 24u);
    EXPECT_EQ(testsupport::ReadBytes(path), cp2);
}

}  // namespace
