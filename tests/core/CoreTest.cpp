// libvelmorin through its C interface, as a front end calls it: what each file is, by path,
// descriptor and memory; pixels against what the writer stored; archives and their entries,
// whole and cut; every limit refused before anything is allocated for it, with its words; and
// the error's plug-in code, which only a plug-in ever sets.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveWriter.h"
#include "ExpectedDib.h"
#include "MappedFile.h"
#include "PictureWriter.h"
#include "PluginModule.h"
#include "TestSupport.h"
#include "velmorin.h"

#if defined(_WIN32)
#include <io.h>
// Defined after io.h is included, so that its own declarations are not renamed.
#define open _open
#define close _close
#else
#include <unistd.h>
#endif

namespace {

using testsupport::Bytes;

// Loads the plug-ins once for the whole suite; the tests share them and open their own files on
// top.
class Core : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vel_error error;
        // The plug-ins are looked for in the test program's own directory, so they have to lie
        // there before the suite runs.
        plugins_ = vel_plugins_load(ProgramDirectory().c_str(), &error);
        ASSERT_NE(plugins_, nullptr) << error.message;
    }
    static void TearDownTestSuite() { vel_plugins_free(plugins_); }

    static std::string Save(const std::string& name, const Bytes& bytes) {
        const std::string path = testsupport::TempPath("core-" + name);
        testsupport::WriteBytes(path, bytes);
        return path;
    }

    // Static because SetUpTestSuite runs before a test object exists.
    static vel_plugins* plugins_;
};
vel_plugins* Core::plugins_ = nullptr;

// One way of opening a file: the three ways a front end has, and a path where the program
// allows large pictures to be decoded from a mapping (the CLI does).
enum class Way { Path, MappedPath, Fd, Memory };

vel_file* Open(const vel_plugins* plugins, Way way, const std::string& path, const Bytes& bytes,
               const vel_limits* limits, vel_error* error) {
    switch (way) {
        case Way::Path:
        // Both path ways open alike. What sets them apart is the AllowMappedPictureFiles call that
        // the test makes before it comes here.
        case Way::MappedPath: return vel_open_path(plugins, path.c_str(), limits, error);
        case Way::Fd: {
            // Without O_BINARY, Windows would read in text mode and change CR LF pairs inside the
            // picture data.
            const int fd = open(path.c_str(), O_RDONLY
#if defined(_WIN32)
                                                  | O_BINARY
#endif
            );
            vel_file* f = vel_open_fd(plugins, fd, "fd", limits, error);
            // Closed as soon as the file is open, so the identifying and decoding that follow also
            // show that vel_file does not need the caller's descriptor any more.
            close(fd);
            return f;
        }
        case Way::Memory: return vel_open_memory(plugins, bytes.data(), bytes.size(), "memory", limits, error);
    }
    return nullptr;
}

// Runs every row through all four ways in and expects the same answers from each. The small
// pictures are 13 pixels wide, so that a DIB row needs padding at each depth: 13 bytes become 16,
// 26 become 28 and 39 become 40. The large one has 700 x 520 x 3 = 1092000 bytes of pixels, just
// over the 1048576 of 1 MiB.
TEST_F(Core, EveryKindIsToldAndDecodedByEveryWayIn) {
    const writers::StoredPicture p8 = writers::PatternPicture(13, 7, 8, 3);
    const writers::StoredPicture p16 = writers::PatternPicture(13, 7, 16, 4);
    const writers::StoredPicture p24 = writers::PatternPicture(13, 7, 24, 5);
    // Above 1 MiB a picture file may reach the plug-in mapped, as memory input.
    const writers::StoredPicture large = writers::PatternPicture(700, 520, 24, 6);
    // One picture and one text, so the count of 2 in the archive rows includes an entry that is
    // not a picture.
    const std::vector<writers::ArchiveEntry> entries = {{"A.CP2", writers::WriteCp2(p8), false},
                                                         {"NOTES.TXT", Bytes{'h', 'i'}, false}};
    const Bytes cla = writers::WriteArchive(writers::ArchiveFlavor::Cla, entries);
    struct Row {
        const char* name;
        Bytes bytes;
        vel_kind kind;
        const char* format;
        // Also chooses the branch below: nullptr marks an archive, which has entries to count and
        // must refuse to decode.
        const writers::StoredPicture* picture;  // its pixels, for a picture
        uint32_t entries;
    };
    const Row rows[] = {
        {"AMP 8", writers::WriteAmp(p8), VEL_KIND_PICTURE, "AMP picture", &p8, 0},
        {"AMP 24", writers::WriteAmp(p24), VEL_KIND_PICTURE, "AMP picture", &p24, 0},
        {"CMP 16", writers::WriteCmp(p16), VEL_KIND_PICTURE, "CMP picture", &p16, 0},
        {"CP2 8 compressed", writers::WriteCp2(p8, writers::PixelBlock::Compressed), VEL_KIND_PICTURE, "CP2 picture", &p8, 0},
        {"CP2 24", writers::WriteCp2(p24), VEL_KIND_PICTURE, "CP2 picture", &p24, 0},
        {"CP2 24 of 1 MiB", writers::WriteCp2(large), VEL_KIND_PICTURE, "CP2 picture", &large, 0},
        {"GMP", writers::WriteSzdd(writers::WriteCmp(p24)), VEL_KIND_PICTURE, "GMP picture (CMP in an SZDD container)", &p24, 0},
        {"CP2 in SZDD", writers::WriteSzdd(writers::WriteCp2(p16)), VEL_KIND_PICTURE, "CP2 picture in an SZDD container", &p16, 0},
        {"CLA", cla, VEL_KIND_ARCHIVE, "CLA archive", nullptr, 2},
        {"CPA", writers::WriteArchive(writers::ArchiveFlavor::Cpa, entries), VEL_KIND_ARCHIVE, "CPA archive", nullptr, 2},
        {"CLA in SZDD", writers::WriteSzdd(cla), VEL_KIND_ARCHIVE, "CLA archive in an SZDD container", nullptr, 2},
    };
    for (const Row& row : rows) {
        const std::string path = Save(row.name, row.bytes);
        for (Way way : {Way::Path, Way::MappedPath, Way::Fd, Way::Memory}) {
            SCOPED_TRACE(std::string(row.name) + ", way " + std::to_string(static_cast<int>(way)));
            // Set anew for each way, because the setting belongs to the process and not to the
            // file. The last way, Memory, leaves it off for the tests that follow.
            core::AllowMappedPictureFiles(way == Way::MappedPath);
            vel_error error;
            vel_file* f = Open(plugins_, way, path, row.bytes, nullptr, &error);
            ASSERT_NE(f, nullptr) << error.message;
            vel_info info;
            ASSERT_EQ(vel_identify(f, &info, &error), VEL_OK) << error.message;
            EXPECT_EQ(info.kind, row.kind);
            EXPECT_STREQ(info.format, row.format);
            EXPECT_EQ(info.entries, row.entries);
            if (row.picture != nullptr) {
                EXPECT_EQ(info.width, row.picture->width);
                EXPECT_EQ(info.height, row.picture->height);
                EXPECT_EQ(info.depth, row.picture->bitDepth);
                EXPECT_EQ(info.whole, 1) << info.shortfall;
                vel_image* image = vel_decode(f, VEL_PIXELS_RGBA8, nullptr, nullptr, &error);
                ASSERT_NE(image, nullptr) << error.message;
                size_t stride = 0;
                const uint8_t* top = vel_image_pixels(image, &stride);
                // RGBA rows have no padding, so the loop below can walk the picture as one run: 13
                // x 7 pixels are 52 x 7 = 364 bytes.
                ASSERT_EQ(stride, size_t(row.picture->width) * 4);
                const Bytes rgb = expected::TopDownRgb(*row.picture);
                Bytes got;
                // Drops each fourth byte, the alpha, after checking that it is opaque. What is
                // left has the layout of TopDownRgb, 273 bytes for 13 x 7.
                for (size_t i = 0; i < stride * size_t(vel_image_height(image)); i += 4) {
                    got.insert(got.end(), {top[i], top[i + 1], top[i + 2]});
                    EXPECT_EQ(top[i + 3], 255);
                }
                EXPECT_EQ(got, rgb);
                // Freed here because the variable is used again for the DIB.
                vel_image_free(image);
                // The DIB as the plug-in gave it.
                image = vel_decode(f, VEL_PIXELS_DIB, nullptr, nullptr, &error);
                ASSERT_NE(image, nullptr) << error.message;
                size_t infoSize = 0;
                const uint8_t* infoBlock = vel_image_dib_info(image, &infoSize);
                EXPECT_EQ(Bytes(infoBlock, infoBlock + infoSize), expected::InfoBlock(*row.picture));
                // Fetches the stride again, as DIB rows differ from RGBA rows: 13 pixels at 24
                // bits take 40 bytes here and took 52 above.
                const uint8_t* bits = vel_image_pixels(image, &stride);
                EXPECT_EQ(Bytes(bits, bits + stride * size_t(row.picture->height)), expected::BitsBlock(*row.picture));
                vel_image_free(image);
            } else {
                // An archive is refused by its kind, and the file stays open and is closed in the
                // same way as a picture's.
                EXPECT_EQ(vel_decode(f, VEL_PIXELS_RGBA8, nullptr, nullptr, &error), nullptr);
                EXPECT_EQ(error.status, VEL_ERR_KIND);
            }
            vel_close(f);
        }
    }
}

TEST_F(Core, EntriesSayWhetherTheirBytesAreThereAndHeadsReadOnlyThem) {
    // 6 x 4 at 24 bits gives rows of 18 bytes padded to 20. The pixels start at byte 32, so the 52
    // bytes that stay are the header and one row.
    const Bytes picture = writers::WriteCp2(writers::PatternPicture(6, 4, 24, 9));
    // The picture has to be the last entry, because the cut takes its bytes off the end of the
    // archive.
    const Bytes cla = writers::WriteArchive(writers::ArchiveFlavor::Cla,
                                            {{"FIRST.TXT", Bytes(10, 'a'), false}, {"PIC.CP2", picture, false}});
    // Cut 20 bytes into the picture's pixels.
    const Bytes cut(cla.begin(), cla.end() - static_cast<std::ptrdiff_t>(picture.size() - 52));
    // The second archive is cut first and wrapped afterwards, so its container is whole and the
    // shortage shows only once it is expanded.
    for (const Bytes& archive : {cut, writers::WriteSzdd(cut)}) {
        SCOPED_TRACE(archive.size());
        vel_error error;
        vel_file* f = vel_open_memory(plugins_, archive.data(), archive.size(), "CUT.CLA", nullptr, &error);
        ASSERT_NE(f, nullptr) << error.message;
        size_t count = 0;
        ASSERT_EQ(vel_entry_count(f, &count, &error), VEL_OK) << error.message;
        ASSERT_EQ(count, 2u);
        vel_entry e;
        ASSERT_EQ(vel_entry_at(f, 1, &e, &error), VEL_OK);
        EXPECT_STREQ(e.name, "PIC.CP2");
        // The size is what the archive claims for the entry, while present counts the bytes that
        // are really there; whole is 0 as the two differ.
        EXPECT_EQ(e.size, picture.size());
        EXPECT_EQ(e.present, 52u);
        EXPECT_EQ(e.whole, 0);
        // Larger than the 52 bytes present, so the call has to report fewer bytes than it was
        // offered room for.
        uint8_t head[64];
        size_t got = 0;
        ASSERT_EQ(vel_read_entry_head(f, 1, head, sizeof head, &got, &error), VEL_OK);
        EXPECT_EQ(Bytes(head, head + got), Bytes(picture.begin(), picture.begin() + 52));
        // Starts at an index the archive does not have, so the 1 below must have been written by
        // the call.
        size_t index = 9;
        ASSERT_EQ(vel_first_picture(f, &index, &error), VEL_OK) << error.message;
        EXPECT_EQ(index, 1u);
        void* bytes = nullptr;
        size_t size = 0;
        EXPECT_EQ(vel_read_entry(f, 1, 0, &bytes, &size, &error), VEL_ERR_CUT);
        EXPECT_STREQ(error.message, ("cut short: the archive holds 52 of its " + std::to_string(picture.size()) +
                                     " bytes").c_str());
        // With VEL_READ_PARTIAL the entry comes at its full claimed size, and the part that is
        // missing reads as zeros.
        ASSERT_EQ(vel_read_entry(f, 1, VEL_READ_PARTIAL, &bytes, &size, &error), VEL_OK) << error.message;
        Bytes tail(picture.begin(), picture.begin() + 52);
        tail.resize(picture.size(), 0);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size), tail);
        // The block passed to the caller, who gives it back through vel_free.
        vel_free(bytes);
        // The same bytes handed over in the plug-in's block; a writer that fails is said so.
        Bytes streamed;
        // Appends, so the result is the same whether the entry arrives in one piece or in several.
        // Returning 0 lets the extraction go on.
        const auto append = [](void* user, const void* p, size_t n) {
            auto* out = static_cast<Bytes*>(user);
            out->insert(out->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
            return 0;
        };
        // The refused call must not hand over any bytes: streamed is not cleared before the next
        // call, so they would show up in the comparison with tail.
        EXPECT_EQ(vel_extract_entry(f, 1, 0, append, &streamed, &error), VEL_ERR_CUT);
        ASSERT_EQ(vel_extract_entry(f, 1, VEL_READ_PARTIAL, append, &streamed, &error), VEL_OK) << error.message;
        EXPECT_EQ(streamed, tail);
        // Used on entry 0, which is whole, so that the error can come from the writer and not from
        // the cut.
        const auto refuse = [](void*, const void*, size_t) { return 1; };
        EXPECT_EQ(vel_extract_entry(f, 0, 0, refuse, nullptr, &error), VEL_ERR_OPEN);
        // The entry as a picture of its own says what is missing.
        vel_file* entry = vel_open_entry(f, 1, VEL_READ_PARTIAL, &error);
        ASSERT_NE(entry, nullptr) << error.message;
        vel_info info;
        ASSERT_EQ(vel_identify(entry, &info, &error), VEL_OK);
        EXPECT_EQ(info.whole, 0);
        EXPECT_STREQ(info.shortfall, ("its data ends early (52 of " + std::to_string(picture.size()) + " bytes present)").c_str());
        // The entry is closed before the archive it was opened from.
        vel_close(entry);
        // The name is found although its case differs from the stored PIC.CP2.
        ASSERT_EQ(vel_find_entry(f, "pic.cp2", 1, &index, &error), VEL_OK) << error.message;
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(vel_find_entry(f, "NOPE", 0, &index, &error), VEL_ERR_PLUGIN);
        EXPECT_EQ(error.plugin_result, RESULT_BROKEN_DATA);
        EXPECT_STREQ(error.message, "NOPE: no such entry (result 3)");
        vel_close(f);
    }
}

TEST_F(Core, LimitsAreRefusedBeforeAnythingIsAllocatedWithTheirWords) {
    // The valid base for the altered files below, each of which changes header fields and leaves
    // the data small, so a refusal has to come from what the header claims.
    const Bytes cp2 = writers::WriteCp2(writers::PatternPicture(6, 4, 24, 9));
    Bytes huge = cp2;  // a header that claims 30000 x 30000
    // Offsets 4 and 8 hold width and height. 30000 x 30000 is 900000000 pixels; divided by 1048576
    // that is the 858 Mpixel of the message.
    writers::PutLe32(huge, 4, 30000);
    writers::PutLe32(huge, 8, 30000);
    Bytes claims = writers::WriteSzdd(cp2);
    // Offset 10 is the expanded size in the SZDD header. 300 << 20 is 314572800, above the limit
    // of 256 << 20 = 268435456.
    writers::PutLe32(claims, 10, 300u << 20);
    // 64 slots, each claiming 256 MiB, in a file of a few kilobytes.
    std::vector<writers::ArchiveEntry> many;
    for (int i = 0; i < 64; ++i) many.push_back({"E" + std::to_string(i) + ".BIN", Bytes{1}, false});
    Bytes hostile = writers::WriteArchive(writers::ArchiveFlavor::Cla, many);
    // Slots are 32 bytes each and begin at byte 32, with the size at offset 20: slot 0 is patched
    // at byte 52, slot 63 at byte 2068. Together they claim 16 GiB.
    for (uint32_t slot = 0; slot < 64; ++slot) writers::PutLe32(hostile, 32 + 32 * slot + 20, 256u << 20);
    Bytes slots = writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"A", Bytes{1}, false}});
    writers::PutLe32(slots, 4, 100000);
    // Keeps this field in step with the claimed count: 100001 x 32 = 3200032, one 32-byte block
    // for the header and one for each slot.
    writers::PutLe32(slots, 8, (100000 + 1) * 32);

    vel_limits thumbs;
    vel_limits_for_thumbnails(&thumbs);
    vel_limits tiny = thumbs;
    // Copied after thumbs is filled, so the other limits stay those for thumbnails and just the
    // read limit drops to 100 bytes.
    tiny.max_read_bytes = 100;
    struct Row {
        const char* what;
        Bytes bytes;
        // With nullptr the library uses its default limits: the same huge picture is then measured
        // against 256 Mpixel and not 32.
        const vel_limits* limits;
        bool list;  // an archive: list it (else decode)
        vel_status status;
        std::string message;
    };
    const Row rows[] = {
        {"pixels", huge, &thumbs, false, VEL_ERR_LIMIT, "30000 x 30000 is 858 Mpixel, above the limit of 32 Mpixel"},
        {"pixels for commands", huge, nullptr, false, VEL_ERR_LIMIT,
         "30000 x 30000 is 858 Mpixel, above the limit of 256 Mpixel"},
        {"expanded", claims, &thumbs, false, VEL_ERR_LIMIT,
         "its SZDD header claims 314572800 bytes expanded, above the limit of 268435456 bytes"},
        {"read", cp2, &tiny, false, VEL_ERR_LIMIT,
         "the file is " + std::to_string(cp2.size()) + " bytes, above the limit of 100 bytes"},
        {"slots", slots, &thumbs, true, VEL_ERR_LIMIT, "the archive claims 100000 entries, above the limit of 65536"},
        {"no picture in 64 huge slots", hostile, &thumbs, true, VEL_ERR_NOT_OURS,
         "no picture among the first 64 entries of the archive"},
        {"the same in an SZDD container", writers::WriteSzdd(hostile), &thumbs, true, VEL_ERR_NOT_OURS,
         "no picture among the first 64 entries of the archive"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = Save(row.what, row.bytes);
        vel_error error;
        // Opening by path succeeds even for the file above its read limit; the refusal comes when
        // the file is decoded or listed.
        vel_file* f = vel_open_path(plugins_, path.c_str(), row.limits, &error);
        ASSERT_NE(f, nullptr) << error.message;
        // Taken while f is open, and compared before it is closed, so what the open file holds is
        // in both counts.
        const testsupport::Resources before = testsupport::CurrentResources();
        testsupport::ResetCalls();
        if (row.list) {
            size_t index = 0;
            EXPECT_EQ(vel_first_picture(f, &index, &error), row.status);
        } else {
            EXPECT_EQ(vel_decode(f, VEL_PIXELS_RGBA8, nullptr, nullptr, &error), nullptr);
            EXPECT_EQ(error.status, row.status);
        }
        EXPECT_EQ(error.message, row.message);
        // No plug-in took part in the refusal, so the code stays at -1.
        EXPECT_EQ(error.plugin_result, -1);
        // Listing rows are left out of this check, which asks that a refused decode has not even
        // made a work buffer.
        if (testsupport::HaveStandIn() && !row.list) {
            EXPECT_EQ(testsupport::Calls(testsupport::Call::WorkBuffer), 0);
        }
        EXPECT_TRUE(testsupport::CurrentResources() == before);
        vel_close(f);
    }
    // Read limits hold for bytes from outside before they are copied.
    vel_error error;
    // Memory input is refused on opening, unlike a path, so there is no file to close here.
    EXPECT_EQ(vel_open_memory(plugins_, cp2.data(), cp2.size(), "IN.CP2", &tiny, &error), nullptr);
    EXPECT_EQ(error.message, "the file is " + std::to_string(cp2.size()) + " bytes, above the limit of 100 bytes");
}

// Returning 1 cancels the decoding once the number of finished rows equals the one that user
// points to.
int StopAtRow(void* user, int32_t done, int32_t) { return done == *static_cast<int32_t*>(user) ? 1 : 0; }

struct Blocks {
    Bytes info, bits;
};

// Copies both blocks during the call, so the comparison made afterwards does not depend on how
// long the library keeps them.
int KeepBlocks(void* user, const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize) {
    auto* blocks = static_cast<Blocks*>(user);
    blocks->info.assign(info, info + infoSize);
    blocks->bits.assign(bits, bits + bitsSize);
    return 0;
}

int Collect(void* user, const void* bytes, size_t size) {
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return 0;
}

// What convert does with -j: one listing, then every entry's calls from threads of their own,
// each picture's blocks taken in place.
TEST_F(Core, EntriesOfOneListedArchiveAreReadAtOnceFromManyThreads) {
    // pictures[i] belongs to entries[i]. The text is added last and has no picture, so entries is
    // one longer.
    std::vector<writers::StoredPicture> pictures;
    std::vector<writers::ArchiveEntry> entries;
    for (int i = 0; i < 8; ++i) {
        // Sizes run from 9 x 5 to 16 x 12 and the depth goes 8, 16, 24 in turn, so a thread that
        // got a neighbour's picture would see other blocks.
        pictures.push_back(writers::PatternPicture(9 + i, 5 + i, i % 3 == 0 ? 8 : i % 3 == 1 ? 16 : 24, static_cast<uint32_t>(i)));
        const std::string name = "P" + std::to_string(i) + ".CP2";
        // Even entries are plain CP2; odd ones are CMP in an SZDD container, so those threads
        // expand their entry as well.
        entries.push_back({name, i % 2 == 0 ? writers::WriteCp2(pictures.back()) : writers::WriteSzdd(writers::WriteCmp(pictures.back())), false});
    }
    entries.push_back({"README.TXT", Bytes(300, 'r'), false});
    const Bytes cla = writers::WriteArchive(writers::ArchiveFlavor::Cla, entries);
    for (const Bytes& archive : {cla, writers::WriteSzdd(cla)}) {
        SCOPED_TRACE(archive.size());
        vel_error error;
        vel_file* f = vel_open_memory(plugins_, archive.data(), archive.size(), "MANY.CLA", nullptr, &error);
        ASSERT_NE(f, nullptr) << error.message;
        EXPECT_EQ(vel_kind_of(f), VEL_KIND_ARCHIVE);
        size_t count = 0;
        // Lists the archive before a thread starts, and gives the number of threads, one per
        // entry.
        ASSERT_EQ(vel_entry_count(f, &count, &error), VEL_OK) << error.message;
        ASSERT_EQ(count, entries.size());
        // Sized once and not changed while the threads run. Each thread writes its own element, so
        // no lock is needed, and the checks are made after the join.
        std::vector<std::string> failures(count);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < count; ++i) {
            // The index is captured by value, because the loop moves on while the thread runs. The
            // rest is captured by reference and outlives the threads, which are joined in the same
            // scope.
            threads.emplace_back([&, i] {
                vel_error e;
                // Starts as a kind that no entry here has, so a call that left it unset would be
                // noticed.
                vel_kind kind = VEL_KIND_ARCHIVE;
                Bytes bytes;
                if (vel_entry_kind(f, i, &kind, &e) != VEL_OK ||
                    vel_extract_entry(f, i, 0, Collect, &bytes, &e) != VEL_OK) {
                    failures[i] = e.message;
                    return;
                }
                if (bytes != entries[i].data) failures[i] = "other bytes";
                // The text stops here: its index, 8, lies past the end of pictures.
                if (i == count - 1) {
                    if (kind != VEL_KIND_NONE) failures[i] = "the text is told a picture";
                    return;
                }
                vel_file* picture = vel_open_entry(f, i, 0, &e);
                Blocks blocks;
                // The order matters: the null test comes before the calls that use picture, and
                // the blocks are compared only when the decoding succeeded.
                if (kind != VEL_KIND_PICTURE || picture == nullptr || vel_kind_of(picture) != VEL_KIND_PICTURE ||
                    vel_decode_in_place(picture, KeepBlocks, &blocks, nullptr, nullptr, &e) != VEL_OK)
                    failures[i] = std::string("not decoded: ") + e.message;
                else if (blocks.info != expected::InfoBlock(pictures[i]) || blocks.bits != expected::BitsBlock(pictures[i]))
                    failures[i] = "other pixels";
                vel_close(picture);
            });
        }
        // Every thread must be done before its result is read and before f, which they all use, is
        // closed.
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(failures[i], "") << entries[i].name;
        vel_close(f);
    }
}

TEST_F(Core, CancelAndPluginAnswersTravelAsTheyCame) {
    // 40 rows, so that a stop at row 10 falls in the middle of the decoding.
    const Bytes cp2 = writers::WriteCp2(writers::PatternPicture(6, 40, 24, 9));
    vel_error error;
    vel_file* f = vel_open_memory(plugins_, cp2.data(), cp2.size(), nullptr, nullptr, &error);
    ASSERT_NE(f, nullptr);
    int32_t stopAt = 10;
    EXPECT_EQ(vel_decode(f, VEL_PIXELS_RGBA8, StopAtRow, &stopAt, &error), nullptr);
    EXPECT_EQ(error.status, VEL_ERR_CANCELLED);
    EXPECT_EQ(error.plugin_result, -1);
    vel_close(f);
    // A picture of no pixels is refused from its header, by the host, with no code.
    Bytes empty = cp2;
    // Sets the width to 0 and leaves the height, hence the 0 x 40 in the message.
    writers::PutLe32(empty, 4, 0);
    f = vel_open_memory(plugins_, empty.data(), empty.size(), nullptr, nullptr, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vel_decode(f, VEL_PIXELS_RGBA8, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error.status, VEL_ERR_EMPTY);
    EXPECT_EQ(error.plugin_result, -1);
    EXPECT_STREQ(error.message, "the picture has no pixels (0 x 40)");
    vel_close(f);
    // A picture whose colour table is not there: the plug-in's answer, with its code.
    const Bytes eight = writers::WriteCp2(writers::PatternPicture(6, 4, 8, 9));
    // A full table of 256 colours needs at least 768 bytes at three bytes each, so a cut at 500
    // cannot leave it complete.
    const Bytes noTable(eight.begin(), eight.begin() + 500);
    f = vel_open_memory(plugins_, noTable.data(), noTable.size(), nullptr, nullptr, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vel_decode(f, VEL_PIXELS_RGBA8, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error.status, VEL_ERR_PLUGIN);
    EXPECT_EQ(error.plugin_result, RESULT_UNKNOWN_FORMAT);
    // The message puts the shortage first and the plug-in's own answer after it.
    EXPECT_EQ(std::string(error.message),
              "its data ends early (500 of " + std::to_string(eight.size()) + " bytes present): unknown format (result 2)");
    vel_close(f);
    // Not ours at all: no plug-in answered, so no code.
    const Bytes text = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'};
    // Opening does not judge the content, so plain text gets a file too; vel_identify is what
    // turns it down.
    f = vel_open_memory(plugins_, text.data(), text.size(), nullptr, nullptr, &error);
    ASSERT_NE(f, nullptr);
    vel_info info;
    EXPECT_EQ(vel_identify(f, &info, &error), VEL_ERR_NOT_OURS);
    // The code stays at -1 although the message ends in result 2, so a caller must go by this
    // field and not by the text.
    EXPECT_EQ(error.plugin_result, -1);
    EXPECT_STREQ(error.message, "not read by archplug or pictplug: unknown format (result 2)");
    vel_close(f);
}

}  // namespace
