// The row source of a compressed picture from streams of long and of short back-copies:
// ExpandRowSource (it writes the zeros in the same pass) against the zero fill and the plain
// reference loop, both into memory that holds the last run's output, and the copy ceiling of
// the same output size; ConvertRows at 8, 16 and 24 bits on a square picture, against the
// copy ceiling of the bits block, with the 16-bit paths of processors without AVX2 (SSSE3),
// without SSSE3 (SSE2) and plain C measured apart.
#include <cstring>
#include <memory>

#include "BenchPayloads.h"
#include "BenchRegistry.h"
#include "BenchSettings.h"
#include "CopyCeiling.h"
#include "PixelCodecs.h"
#include "PixelRowKernels.h"
#include "CodecReferences.h"

namespace bench {
namespace {

using reference::ReferenceConvertRows;
using reference::ReferenceExpandPixelStream;

struct StreamCase {
    Bytes stream;
    Bytes output;
};

std::string CheckStream(StreamCase& c) {
    Bytes expected(c.output.size(), 0);
    const auto capacity = static_cast<int32_t>(c.output.size() - 4);
    ReferenceExpandPixelStream(c.stream.data(), static_cast<int32_t>(c.stream.size()),
                               static_cast<uint32_t>(c.stream.size()), expected.data(), capacity);
    std::memset(c.output.data(), 0x5A, c.output.size() - 4);  // what a reused buffer may hold
    std::memset(c.output.data() + capacity, 0xA5, 4);  // sentinel behind the capacity
    ExpandRowSource(c.stream.data(), static_cast<int32_t>(c.stream.size()), static_cast<uint32_t>(c.stream.size()),
                    c.output.data(), capacity);
    if (std::memcmp(c.output.data(), expected.data(), static_cast<size_t>(capacity)) != 0)
        return "ExpandRowSource output differs from the reference";
    if (std::memcmp(c.output.data() + capacity, "\xA5\xA5\xA5\xA5", 4) != 0) return "ExpandRowSource wrote past the capacity";
    return "";
}

int32_t WINAPI CountRows(int32_t, int32_t, LONG_PTR userData) {
    ++*reinterpret_cast<int64_t*>(userData);
    return 0;
}

struct RowsCase {
    int bytesPerPixel = 1;
    Bytes rows;
    Bytes bits;
    int64_t progressCalls = 0;
};

// One 16-bit path of ConvertRows over every row (the padding stays zero from the start).
void Convert16Rows(RowsCase& c, int side, void (*convert)(const uint8_t*, size_t, uint8_t*)) {
    const size_t w = static_cast<size_t>(side);
    const size_t stride = (w * 3 + 3) & ~size_t{3};
    for (size_t r = 0; r < w; ++r) convert(c.rows.data() + r * w * 2, w, c.bits.data() + r * stride);
}

}  // namespace

void RegisterPixelCodecBenchmarks() {
    const size_t size = CurrentSettings().payloadBytes;
    for (CopyMix mix : {CopyMix::Long, CopyMix::Short}) {
        auto c = std::make_shared<StreamCase>();
        c->stream = MakePixelStream(mix, size, mix == CopyMix::Long ? 0x1096u : 0x5407u);
        c->output.assign(size + 4, 0);
        const std::string error = CheckStream(*c);
        const std::string prefix = std::string("pixelstream/") + (mix == CopyMix::Long ? "long" : "short") + "/";
        const auto length = static_cast<int32_t>(c->stream.size());
        const auto capacity = static_cast<int32_t>(size);
        // A row source is zeros with the stream expanded over them: the reference needs the fill
        // first; ExpandRowSource writes the zeros itself, in the same pass.
        AddCase(prefix + "ExpandRowSource", size, [c, length, capacity] {
            ExpandRowSource(c->stream.data(), length, static_cast<uint32_t>(length), c->output.data(), capacity);
            benchmark::DoNotOptimize(c->output.data());
            benchmark::ClobberMemory();
        }, error);
        AddCase(prefix + "reference", size, [c, length, capacity] {
            std::memset(c->output.data(), 0, static_cast<size_t>(capacity));
            ReferenceExpandPixelStream(c->stream.data(), length, static_cast<uint32_t>(length), c->output.data(), capacity);
            benchmark::DoNotOptimize(c->output.data());
            benchmark::ClobberMemory();
        });
        AddCopyCeiling(prefix, size);
    }

    const int side = CurrentSettings().pictureSide;
    const size_t pixels = static_cast<size_t>(side) * static_cast<size_t>(side);
    benchmark::AddCustomContext("ssse3", HaveSsse3() ? "yes" : "no");
    benchmark::AddCustomContext("avx2", HaveAvx2() ? "yes" : "no");
    for (int bytesPerPixel : {1, 2, 3}) {
        auto c = std::make_shared<RowsCase>();
        c->bytesPerPixel = bytesPerPixel;
        c->rows = MakeRandomBytes(pixels * static_cast<size_t>(bytesPerPixel), 11u + static_cast<uint32_t>(bytesPerPixel));
        const size_t stride = (static_cast<size_t>(side) * (bytesPerPixel == 1 ? 1 : 3) + 3) & ~size_t{3};
        const size_t bitsSize = stride * static_cast<size_t>(side);
        c->bits.assign(bitsSize, 0);
        std::string error;
        Bytes expected(bitsSize);
        ReferenceConvertRows(c->rows.data(), side, side, side * bytesPerPixel, bytesPerPixel, expected.data());
        if (ConvertRows(c->rows.data(), side, side, side * bytesPerPixel, bytesPerPixel, c->bits.data(), CountRows,
                        reinterpret_cast<LONG_PTR>(&c->progressCalls)) != Outcome::Done ||
            c->bits != expected)
            error = "ConvertRows output differs from the reference";
        std::string portableError, sse2Error, ssse3Error;
        if (bytesPerPixel == 2) {
            std::memset(c->bits.data(), 0, bitsSize);
            Convert16Rows(*c, side, Convert16To24Portable);
            if (c->bits != expected) portableError = "the portable 16-bit path differs from the reference";
            std::memset(c->bits.data(), 0, bitsSize);
            if (HaveSsse3()) {
                Convert16Rows(*c, side, Convert16To24Ssse3Streaming);
                FinishStreamingStores();
                if (c->bits != expected) ssse3Error = "the SSSE3 16-bit path differs from the reference";
            } else {
                ssse3Error = "no SSSE3 on this processor";
            }
            std::memset(c->bits.data(), 0, bitsSize);
            if (HaveSse2()) {
                Convert16Rows(*c, side, Convert16To24Sse2);
                if (c->bits != expected) sse2Error = "the SSE2 16-bit path differs from the reference";
            } else {
                sse2Error = "no SSE2 on this processor";
            }
        }
        const std::string prefix = "convertrows/" + std::to_string(bytesPerPixel * 8) + "/";
        AddCase(prefix + "ConvertRows", bitsSize, [c, side, bytesPerPixel] {
            benchmark::DoNotOptimize(ConvertRows(c->rows.data(), side, side, side * bytesPerPixel, bytesPerPixel,
                                                 c->bits.data(), CountRows, reinterpret_cast<LONG_PTR>(&c->progressCalls)));
            benchmark::ClobberMemory();
        }, error);
        if (bytesPerPixel == 2) {
            // The path a processor with SSSE3 but without AVX2 takes for a block this large.
            AddCase(prefix + "ssse3", bitsSize, [c, side] {
                Convert16Rows(*c, side, Convert16To24Ssse3Streaming);
                FinishStreamingStores();
                benchmark::DoNotOptimize(c->bits.data());
                benchmark::ClobberMemory();
            }, ssse3Error);
            // The paths a processor without SSSE3 takes: SSE2 on any x86, plain C elsewhere.
            AddCase(prefix + "sse2", bitsSize, [c, side] {
                Convert16Rows(*c, side, Convert16To24Sse2);
                benchmark::DoNotOptimize(c->bits.data());
                benchmark::ClobberMemory();
            }, sse2Error);
            AddCase(prefix + "portable", bitsSize, [c, side] {
                Convert16Rows(*c, side, Convert16To24Portable);
                benchmark::DoNotOptimize(c->bits.data());
                benchmark::ClobberMemory();
            }, portableError);
        }
        AddCopyCeiling(prefix, bitsSize);
    }
}

}  // namespace bench
