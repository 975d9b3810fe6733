// The pixel stream expansion and the row conversion: the documented vectors, the choices for
// damaged streams, and the fast paths checked byte for byte against the plain references
// (reference/CodecReferences.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "CodecReferences.h"
#include "PictureWriter.h"
#include "PixelCodecs.h"
#include "PixelRowKernels.h"
#include "SeededRandom.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::FromHex;
using testsupport::ToHex;
using reference::ReferenceConvertRow;
using reference::ReferenceConvertRows;
using reference::ReferenceExpandPixelStream;
using testsupport::SeededRandom;

constexpr int32_t kWhole = INT32_MIN;  // inputLength: the stream's own size

// What the large-block paths are given here in place of kLargeBlockBytes (32 MiB), so that they
// run on buffers of some KiB: the same code, taken at a size the tests can afford.
constexpr size_t kTestLargeBlock = 4096;

Bytes Expand(const Bytes& stream, int32_t capacity, int32_t inputLength) {
    Bytes out(static_cast<size_t>(capacity), 0);
    ExpandPixelStream(stream.data(), inputLength == kWhole ? static_cast<int32_t>(stream.size()) : inputLength,
                      static_cast<uint32_t>(stream.size()), out.data(), capacity);
    return out;
}

struct StreamCase {
    const char* what;
    const char* stream;
    int32_t capacity;
    int32_t inputLength;  // kWhole: the stream's size
    const char* expected;  // the whole output buffer, zero-filled before
};

TEST(ExpandPixelStream, Vectors) {
    const StreamCase cases[] = {
        {"streamLength 0 produces nothing", "41 42", 4, 0, "00 00 00 00"},
        {"negative streamLength produces nothing", "41 42", 4, -5, "00 00 00 00"},
        {"literal zero", "41 42 00 00 43", 4, kWhole, "41 42 00 43"},
        {"copy from 4 back", "41 42 43 44 00 04 04 00", 8, kWhole, "41 42 43 44 41 42 43 44"},
        {"copy longer than its distance repeats", "41 42 43 44 00 08 04 00", 12, kWhole,
         "41 42 43 44 41 42 43 44 41 42 43 44"},
        {"one back, 4 bytes: the unit reads unstored zeros", "41 00 04 01 00", 5, kWhole, "41 41 00 00 00"},
        {"one back, 3 bytes: byte by byte", "41 00 03 01 00", 4, kWhole, "41 41 41 41"},
        {"one back, 6 bytes: a unit, then 2 bytes", "41 00 06 01 00", 7, kWhole, "41 41 00 00 00 00 00"},
        {"two back, 5 bytes", "41 42 00 05 02 00", 7, kWhole, "41 42 41 42 00 00 00"},
        {"distance 0 keeps the zeros", "41 00 04 00 00 42", 6, kWhole, "41 00 00 00 00 42"},
        {"a copy ending at the capacity is made", "41 00 03 01 00", 4, kWhole, "41 41 41 41"},
        {"a copy past the capacity is dropped whole", "41 00 03 01 00", 3, kWhole, "41 00 00"},
        {"literals stop at the capacity", "41 42 43", 2, kWhole, "41 42"},
        {"a token beginning before inputLength is read whole", "41 00 03 01 00", 4, 2, "41 41 41 41"},
        {"tokens begin only before inputLength", "41 42 43 44", 4, 2, "41 42 00 00"},
        // Choices for damaged streams: the expansion ends there.
        {"a copy reaching before the start ends the expansion", "41 00 03 02 00 42", 6, kWhole, "41 00 00 00 00 00"},
        {"a copy cut off by the end of the data ends it", "41 00 03 01", 6, 100, "41 00 00 00 00 00"},
        {"a zero token cut off by the end of the data ends it", "41 00", 4, 100, "41 00 00 00"},
        {"a stream longer than the data ends at the data", "41 42", 4, 1000, "41 42 00 00"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToHex(Expand(FromHex(c.stream), c.capacity, c.inputLength)), c.expected);
    }
}

TEST(ExpandPixelStream, NegativeCapacityWritesNothing) {
    const Bytes stream = FromHex("41 42");
    uint8_t out[2] = {7, 7};
    ExpandPixelStream(stream.data(), 2, 2, out, -1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}

// Streams of literals, zero literals and back-copies of every distance class (many of them
// damaged), expanded with random capacities into a sentinel-filled output: the fast expansion
// must write exactly what the reference writes and nothing after it. As a row source over
// memory that held other bytes: zeros with the reference's expansion over them.
TEST(ExpandPixelStream, MatchesReferenceOnRandomStreams) {
    SeededRandom random;
    for (int round = 0; round < 3000; ++round) {
        Bytes stream;
        const int tokens = static_cast<int>(random() % 200);
        for (int t = 0; t < tokens; ++t) {
            switch (random() % 6) {
            case 0: stream.push_back(static_cast<uint8_t>(1 + random() % 255)); break;
            case 1: stream.insert(stream.end(), {0, 0}); break;
            case 2: stream.insert(stream.end(), {0, static_cast<uint8_t>(1 + random() % 255), static_cast<uint8_t>(random() % 4), 0}); break;
            case 3: stream.insert(stream.end(), {0, static_cast<uint8_t>(1 + random() % 255), static_cast<uint8_t>(random() % 64), 0}); break;
            case 4: stream.insert(stream.end(), {0, static_cast<uint8_t>(1 + random() % 255), static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 8)}); break;
            default: for (int k = 0; k < 8; ++k) stream.push_back(static_cast<uint8_t>(1 + random() % 255)); break;
            }
        }
        if (!stream.empty() && random() % 4 == 0) stream.resize(random() % stream.size());  // cut a token
        const auto capacity = static_cast<int32_t>(random() % 6000);
        const uint8_t sentinel = static_cast<uint8_t>(random());
        const auto inputLength = static_cast<int32_t>(random() % 3 == 0 ? random() % (stream.size() + 2) : stream.size());
        Bytes fast(static_cast<size_t>(capacity) + 16, sentinel), reference = fast;
        ExpandPixelStream(stream.data(), inputLength, static_cast<uint32_t>(stream.size()), fast.data(), capacity);
        const uint32_t produced = ReferenceExpandPixelStream(stream.data(), inputLength,
                                                             static_cast<uint32_t>(stream.size()), reference.data(), capacity);
        ASSERT_EQ(fast, reference) << "round " << round << ", capacity " << capacity << ", produced " << produced;

        Bytes rowSource(static_cast<size_t>(capacity) + 16, sentinel), overZeros(rowSource.size(), 0);
        std::memset(overZeros.data() + capacity, sentinel, 16);
        ExpandRowSource(stream.data(), inputLength, static_cast<uint32_t>(stream.size()), rowSource.data(), capacity);
        ReferenceExpandPixelStream(stream.data(), inputLength, static_cast<uint32_t>(stream.size()), overZeros.data(), capacity);
        ASSERT_EQ(rowSource, overZeros) << "row source, round " << round << ", capacity " << capacity;
    }
}

// A stream of about `outputBytes` of output, mostly back-copies of every length and distance
// class (0, 1-3, 4-15, 16-63 and up to 65535 back), among literal runs and zero literals.
Bytes LongCopyStream(SeededRandom& random, size_t outputBytes) {
    Bytes s;
    size_t j = 0;
    while (j < outputBytes) {
        if (j < 16 || random() % 5 == 0) {
            for (auto k = 1 + random() % 12; k > 0; --k, ++j) {
                const auto b = static_cast<uint8_t>(random() % 6 == 0 ? 0 : 1 + random() % 255);
                if (b != 0) s.push_back(b); else s.insert(s.end(), {0, 0});
            }
            continue;
        }
        const size_t reach = std::min<size_t>(j, 65535);
        const size_t limits[] = {3, 15, 63, 255, 4096, 65535};
        size_t d = 1 + random() % std::min(reach, limits[random() % 6]);
        if (random() % 16 == 0) d = reach;  // as far back as the stream allows
        if (random() % 32 == 0) d = 0;      // the target keeps its zeros
        const auto n = static_cast<uint8_t>(1 + random() % 255);
        s.insert(s.end(), {0, n, static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8)});
        j += n;
    }
    return s;
}

// Through stages not much larger than the 64 KiB a copy may reach back, so that each stream
// fills the stage and moves it on hundreds of times, into outputs at every alignment that held
// other bytes: the bytes are those of the copy rule over zeros, the rest of the output zeros
// (a cut stream leaves much of it), and nothing behind the capacity moves.
TEST(ExpandPixelStreamStaged, MatchesReference) {
    if (!HaveSse2()) GTEST_SKIP() << "no SSE2";
    SeededRandom random;
    for (int round = 0; round < 10; ++round) {
        Bytes stream = LongCopyStream(random, 600000 + random() % 400000);
        if (round % 3 == 1) stream.resize(random() % stream.size());  // cut a token
        if (round % 3 == 2) stream.insert(stream.end() - 4, {0, 9, 0xFF, 0xFF});  // reaches before the start
        const auto capacity = static_cast<int32_t>(round % 2 == 0 ? 2000000 : 100000 + random() % 900000);
        const auto stageBytes = static_cast<uint32_t>(66 * 1024 + random() % (256 * 1024));
        const size_t offset = random() % 64;
        Bytes out(offset + static_cast<size_t>(capacity) + 16, 0x5A), reference(static_cast<size_t>(capacity) + 16, 0);
        std::memset(out.data() + offset + capacity, 0xA5, 16);
        std::memset(reference.data() + capacity, 0xA5, 16);
        Bytes stage(stageBytes);
        ExpandPixelStreamStaged(stream.data(), static_cast<int32_t>(stream.size()), static_cast<uint32_t>(stream.size()),
                                out.data() + offset, capacity, stage.data(), stageBytes);
        ReferenceExpandPixelStream(stream.data(), static_cast<int32_t>(stream.size()), static_cast<uint32_t>(stream.size()),
                                   reference.data(), capacity);
        ASSERT_TRUE(std::equal(reference.begin(), reference.end(), out.begin() + static_cast<ptrdiff_t>(offset)))
            << "round " << round << ", stage " << stageBytes << ", offset " << offset;
    }
}

// A large row source takes the staged way, written whole over whatever it held, with the same
// bytes as the copy rule over zeros; where its stage cannot be had (the work buffer refused), it
// is expanded in place over what it held, with the same bytes again. The stream whole, and cut
// to a third (the rest of the row source zeros). 1.5 MiB: the 512 KiB stage turns over twice.
void ExpectLargeRowSourceMatchesReference(bool refuseStage) {
    SeededRandom random;
    const size_t capacity = size_t{3} << 19;
    const Bytes whole = LongCopyStream(random, capacity - 1000);
    for (const size_t length : {whole.size(), whole.size() / 3}) {
        const Bytes stream(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        Bytes reference(capacity, 0);
        ReferenceExpandPixelStream(stream.data(), static_cast<int32_t>(stream.size()),
                                   static_cast<uint32_t>(stream.size()), reference.data(), static_cast<int32_t>(capacity));
        testsupport::ResetCalls();
        if (refuseStage) testsupport::RefuseNth(testsupport::Call::WorkBuffer, 1);
        Bytes out(capacity, 0x5A);
        ExpandRowSource(stream.data(), static_cast<int32_t>(stream.size()), static_cast<uint32_t>(stream.size()),
                        out.data(), static_cast<int32_t>(capacity), kTestLargeBlock);
        testsupport::ClearRefusals();
        if (testsupport::HaveStandIn()) {
            EXPECT_EQ(testsupport::Calls(testsupport::Call::WorkBuffer), HaveSse2() ? 1 : 0);  // the stage
            EXPECT_EQ(testsupport::CurrentResources().workBuffers, 0);
        }
        ASSERT_TRUE(out == reference) << length << " bytes of stream";
    }
}

TEST(ExpandRowSource, LargeRowSourceMatchesReference) { ExpectLargeRowSourceMatchesReference(false); }

TEST(ExpandRowSource, LargeRowSourceWithoutItsStageMatchesReference) {
    if (!testsupport::HaveStandIn()) GTEST_SKIP() << "refusing the stage needs the stand-in's fault injection";
    ExpectLargeRowSourceMatchesReference(true);
}

// The decoder's size: a row source below 32 MiB is expanded in place, with no stage; at the
// size a test gives, the same row source takes one.
TEST(ExpandRowSource, StageOnlyFromTheLargeBlockSize) {
    if (!testsupport::HaveStandIn()) GTEST_SKIP() << "counting work buffers needs the stand-in";
    SeededRandom random;
    const size_t capacity = 100000;
    const Bytes stream = LongCopyStream(random, capacity - 100);
    for (const size_t largeBlock : {kLargeBlockBytes, size_t{capacity}}) {
        Bytes out(capacity, 0x5A);
        testsupport::ResetCalls();
        ExpandRowSource(stream.data(), static_cast<int32_t>(stream.size()), static_cast<uint32_t>(stream.size()),
                        out.data(), static_cast<int32_t>(capacity), largeBlock);
        const int stages = largeBlock <= capacity && HaveSse2() ? 1 : 0;
        EXPECT_EQ(testsupport::Calls(testsupport::Call::WorkBuffer), stages) << "large blocks from " << largeBlock;
    }
}

// The writer's streams expand to exactly what it encoded, by the copy rule itself.
TEST(EncodePixelStream, ExpandsToItsInput) {
    SeededRandom random;
    for (int round = 0; round < 200; ++round) {
        Bytes data;
        const size_t size = random() % 5000;
        while (data.size() < size) {
            if (data.size() > 8 && random() % 3 == 0) {
                const size_t back = 1 + random() % std::min<size_t>(data.size(), 70000);
                const size_t n = 1 + random() % 300;
                for (size_t k = 0; k < n; ++k) data.push_back(data[data.size() - back]);
            } else {
                data.push_back(random() % 4 == 0 ? 0 : static_cast<uint8_t>(random()));
            }
        }
        data.resize(size);
        const Bytes stream = writers::EncodePixelStream(data);
        Bytes out(size, 0);
        const uint32_t produced =
            ReferenceExpandPixelStream(stream.data(), static_cast<int32_t>(stream.size()),
                                       static_cast<uint32_t>(stream.size()), out.data(), static_cast<int32_t>(size));
        ASSERT_EQ(produced, size) << "round " << round;
        ASSERT_EQ(out, data) << "round " << round;
        // No back-copy from fewer than 4 bytes back, and none before the start.
        size_t i = 0, j = 0;
        while (i < stream.size()) {
            if (stream[i] != 0) { ++i; ++j; continue; }
            if (stream[i + 1] == 0) { i += 2; ++j; continue; }
            const size_t d = ReadLe16(stream.data() + i + 2);
            ASSERT_GE(d, 4u);
            ASSERT_LE(d, j);
            j += stream[i + 1];
            i += 4;
        }
    }
}

Outcome Convert(const Bytes& rows, int32_t width, int32_t height, int32_t rowLength, int32_t bytesPerPixel,
                Bytes& bits, ProgressCallback progress = nullptr, LONG_PTR userData = 0,
                size_t largeBlock = kLargeBlockBytes) {
    return ConvertRows(rows.data(), width, height, rowLength, bytesPerPixel, bits.data(), progress, userData, largeBlock);
}

TEST(ConvertRows, RowsAndPadding) {
    const struct {
        const char* what;
        int32_t width, height, rowLength, bytesPerPixel;
        const char* stored;
        const char* bits;
    } cases[] = {
        // One 16-bit word: 5 bits each of red (from bit 11), green (bit 6), blue (bit 1), widened
        // by 8; bit 0 is not used.
        {"16 bits: all ones", 1, 1, 4, 2, "FF FF", "F8 F8 F8 00"},
        {"16 bits: red", 1, 1, 4, 2, "00 F8", "F8 00 00 00"},
        {"16 bits: green", 1, 1, 4, 2, "C0 07", "00 F8 00 00"},
        {"16 bits: blue", 1, 1, 4, 2, "3E 00", "00 00 F8 00"},
        {"16 bits: bit 0 alone", 1, 1, 4, 2, "01 00", "00 00 00 00"},
        {"24 bits as stored", 1, 1, 4, 3, "01 02 03 FF", "01 02 03 00"},
        {"width 5 at 8 bits: 3 fill bytes", 5, 1, 8, 1, "01 02 03 04 05 FF FF FF", "01 02 03 04 05 00 00 00"},
        {"width 4 at 8 bits: no fill", 4, 2, 4, 1, "01 02 03 04 05 06 07 08", "01 02 03 04 05 06 07 08"},
        {"width 3 at 24 bits: 9 + 3", 3, 1, 9, 3, "01 02 03 04 05 06 07 08 09", "01 02 03 04 05 06 07 08 09 00 00 00"},
        {"width 3 at 16 bits: 9 + 3", 3, 1, 6, 2, "FF FF 00 F8 3E 00", "F8 F8 F8 F8 00 00 00 00 F8 00 00 00"},
        {"stored rows farther apart than the output", 1, 2, 6, 1, "0A FF FF FF FF FF 0B", "0A 00 00 00 0B 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes expected = FromHex(c.bits);
        Bytes bits(expected.size() + 4, 0xEE);
        ASSERT_EQ(Convert(FromHex(c.stored), c.width, c.height, c.rowLength, c.bytesPerPixel, bits), Outcome::Done);
        EXPECT_EQ(ToHex(bits), ToHex(expected) + " EE EE EE EE");  // nothing past the last row
    }
}

// Every 16-bit kernel, plain and streaming, against the reference row: at offset 0 for every
// width below 140 (past 96 pixels: the AVX2 path's 32-pixel steps more than once, and every
// tail length), and at every alignment of the target for widths up to 400; nothing is written
// past the row. The streaming ones are those used for bits blocks far larger than the caches.
struct SixteenBitKernel {
    const char* name;
    void (*convert)(const uint8_t* source, size_t pixels, uint8_t* target);
    bool (*present)();
    bool streaming;
};

bool Always() { return true; }

TEST(ConvertRows, SixteenBitKernelsMatchReference) {
    std::printf("SSE2 %s, SSSE3 %s, AVX2 %s\n", HaveSse2() ? "present" : "absent", HaveSsse3() ? "present" : "absent",
                HaveAvx2() ? "present" : "absent");
    const SixteenBitKernel kernels[] = {
        {"portable", Convert16To24Portable, Always, false},
        {"SSE2", Convert16To24Sse2, HaveSse2, false},
        {"SSSE3", Convert16To24Ssse3, HaveSsse3, false},
        {"SSSE3 streaming", Convert16To24Ssse3Streaming, HaveSsse3, true},
        {"AVX2", Convert16To24Avx2, HaveAvx2, false},
        {"AVX2 streaming", Convert16To24Avx2Streaming, HaveAvx2, true},
#if defined(__wasm_simd128__)
        {"WebAssembly SIMD", Convert16To24Wasm, Always, false},
#endif
    };
    struct Placement {
        size_t pixels, offset;
    };
    SeededRandom random;
    std::vector<Placement> placements;
    for (size_t pixels = 0; pixels < 140; ++pixels) placements.push_back({pixels, 0});
    for (size_t offset = 0; offset < 64; ++offset) placements.push_back({random() % 400, offset});
    for (const Placement& at : placements) {
        Bytes source(2 * at.pixels);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        Bytes expected(at.offset + 3 * at.pixels + 8, 0xEE);
        ReferenceConvertRow(source.data(), at.pixels, 2, expected.data() + at.offset);
        for (const SixteenBitKernel& k : kernels) {
            if (!k.present()) continue;
            Bytes target(expected.size(), 0xEE);
            k.convert(source.data(), at.pixels, target.data() + at.offset);
            if (k.streaming) FinishStreamingStores();
            EXPECT_EQ(target, expected) << k.name << ", " << at.pixels << " pixels at offset " << at.offset;
        }
    }
}

// The streaming copy of 8- and 24-bit rows at every alignment of the target.
TEST(ConvertRows, StreamingCopyMatchesAtEveryAlignment) {
    SeededRandom random;
    for (size_t offset = 0; offset < 64; ++offset) {
        const size_t bytes = random() % 1200;
        Bytes row(bytes);
        for (uint8_t& b : row) b = static_cast<uint8_t>(random());
        Bytes copied(offset + bytes + 8, 0xEE), want = copied;
        std::copy(row.begin(), row.end(), want.begin() + static_cast<std::ptrdiff_t>(offset));
        CopyRowStreaming(row.data(), bytes, copied.data() + offset);
        FinishStreamingStores();
        EXPECT_EQ(copied, want) << "streaming copy, " << bytes << " bytes at offset " << offset;
    }
}

// A large bits block goes through the streaming stores: whole pictures at every depth still
// come out as the plain conversion gives them.
TEST(ConvertRows, LargeBlocksMatchReferenceAtEveryDepth) {
    SeededRandom random(11);
    for (int32_t bytesPerPixel : {1, 2, 3}) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(bytesPerPixel));
        const int32_t width = 299, height = bytesPerPixel == 1 ? 41 : 23;
        const int32_t rowLength = width * bytesPerPixel + 5;
        Bytes rows(static_cast<size_t>(rowLength) * static_cast<size_t>(height));
        for (size_t k = 0; k < rows.size(); k += 4) {
            const auto v = static_cast<uint32_t>(random());
            for (size_t t = 0; t < 4 && k + t < rows.size(); ++t) rows[k + t] = static_cast<uint8_t>(v >> (8 * t));
        }
        const size_t outRow = static_cast<size_t>(width) * (bytesPerPixel == 1 ? 1 : 3);
        const size_t stride = (outRow + 3) & ~size_t{3};
        ASSERT_GE(stride * static_cast<size_t>(height), kTestLargeBlock);
        Bytes expected(stride * static_cast<size_t>(height), 0);
        ReferenceConvertRows(rows.data(), width, height, rowLength, bytesPerPixel, expected.data());
        Bytes bits(expected.size(), 0xEE);
        ASSERT_EQ(Convert(rows, width, height, rowLength, bytesPerPixel, bits, nullptr, 0, kTestLargeBlock), Outcome::Done);
        EXPECT_TRUE(bits == expected);
    }
}

struct ProgressLog {
    std::vector<std::string> calls;
    int stopAt = -1;  // the call (counted from 0) that answers non-zero
};

int32_t WINAPI RecordProgress(int32_t num, int32_t denom, LONG_PTR userData) {
    auto* log = reinterpret_cast<ProgressLog*>(userData);
    log->calls.push_back(std::to_string(num) + "/" + std::to_string(denom));
    return static_cast<int>(log->calls.size()) - 1 == log->stopAt ? 1 : 0;
}

// Rows back to back in both blocks (no padding in either), in a large block: streamed as one
// run, each row up to the last whole line of the bits it reaches. At every alignment of the
// bits block the bytes are the plain conversion's, and a stop at a row leaves that row and the
// ones after it as they were.
TEST(ConvertRows, LargeBackToBackRowsAtEveryAlignment) {
    SeededRandom random(23);
    for (int32_t bytesPerPixel : {1, 2, 3}) {
        const int32_t width = bytesPerPixel == 1 ? 260 : 256, height = bytesPerPixel == 1 ? 60 : 30;
        const size_t rowLength = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
        const size_t outRow = static_cast<size_t>(width) * (bytesPerPixel == 1 ? 1 : 3);
        const size_t total = outRow * static_cast<size_t>(height);
        ASSERT_GE(total, kTestLargeBlock);
        Bytes rows(rowLength * static_cast<size_t>(height));
        for (uint8_t& b : rows) b = static_cast<uint8_t>(random());
        Bytes expected(total);
        for (size_t r = 0; r < static_cast<size_t>(height); ++r) {
            if (bytesPerPixel == 2)
                ReferenceConvertRow(rows.data() + r * rowLength, static_cast<size_t>(width), 2, expected.data() + r * outRow);
            else
                std::memcpy(expected.data() + r * outRow, rows.data() + r * rowLength, outRow);
        }
        for (size_t offset : {size_t{0}, size_t{4}, size_t{36}}) {
            SCOPED_TRACE("bytes per pixel " + std::to_string(bytesPerPixel) + ", offset " + std::to_string(offset));
            Bytes bits(total + 64, 0xEE);
            ASSERT_EQ(ConvertRows(rows.data(), width, height, static_cast<int32_t>(rowLength), bytesPerPixel,
                                  bits.data() + offset, nullptr, 0, kTestLargeBlock),
                      Outcome::Done);
            EXPECT_EQ(std::memcmp(bits.data() + offset, expected.data(), total), 0);
            EXPECT_TRUE(std::all_of(bits.begin(), bits.begin() + static_cast<long>(offset), [](uint8_t b) { return b == 0xEE; }));
            EXPECT_TRUE(std::all_of(bits.begin() + static_cast<long>(offset + total), bits.end(),
                                    [](uint8_t b) { return b == 0xEE; }));

            ProgressLog log;
            log.stopAt = 17;  // before row 17
            std::fill(bits.begin(), bits.end(), 0xEE);
            ASSERT_EQ(ConvertRows(rows.data(), width, height, static_cast<int32_t>(rowLength), bytesPerPixel,
                                  bits.data() + offset, RecordProgress, reinterpret_cast<LONG_PTR>(&log), kTestLargeBlock),
                      Outcome::Stopped);
            const size_t converted = 17 * outRow;
            EXPECT_EQ(std::memcmp(bits.data() + offset, expected.data(), converted), 0);
            EXPECT_TRUE(std::all_of(bits.begin() + static_cast<long>(offset + converted), bits.end(),
                                    [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(ConvertRows, ProgressBeforeEveryRowAndAfterTheLast) {
    ProgressLog log;
    Bytes bits(8, 0);
    EXPECT_EQ(Convert(FromHex("01 02 03 04 05 06 07 08"), 4, 2, 4, 1, bits, RecordProgress,
                      reinterpret_cast<LONG_PTR>(&log)),
              Outcome::Done);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"0/2", "1/2", "2/2"}));
    EXPECT_EQ(Convert(FromHex("01 02 03 04 05 06 07 08"), 4, 2, 4, 1, bits), Outcome::Done) << "no progress, no call";
}

// A stop at call r leaves rows r and after unconverted; a stop at the final call still
// converts every row but answers that the host stopped it.
TEST(ConvertRows, StopsAtAnyRow) {
    const int32_t height = 4;
    const Bytes rows = FromHex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    for (int stopAt = 0; stopAt <= height; ++stopAt) {
        SCOPED_TRACE("stop at call " + std::to_string(stopAt));
        ProgressLog log;
        log.stopAt = stopAt;
        Bytes bits(16, 0xEE);
        EXPECT_EQ(Convert(rows, 4, height, 4, 1, bits, RecordProgress, reinterpret_cast<LONG_PTR>(&log)), Outcome::Stopped);
        EXPECT_EQ(log.calls.size(), static_cast<size_t>(stopAt) + 1);
        for (int r = 0; r < height; ++r) {
            const Bytes row(bits.begin() + 4 * r, bits.begin() + 4 * r + 4);
            const Bytes stored(rows.begin() + 4 * r, rows.begin() + 4 * r + 4);
            EXPECT_EQ(row, r < stopAt ? stored : Bytes(4, 0xEE)) << "row " << r;
        }
    }
}

}  // namespace
