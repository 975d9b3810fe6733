// Differential target: every fast codec routine against its plain reference (reference/
// CodecReferences.h), with the output buffers pre-filled with a sentinel and a tail of
// sentinel bytes behind the capacity, so that a byte written past the last one produced, or
// one produced differently, aborts. Two fills (0x00 and 0xA5) catch a stray write that
// happens to store the sentinel's own value.
//
// Input: a selector byte, then the routine's parameters and data:
//   0 ExpandLzss          capacity (2 bytes: the low 13, below 8192; the top three the loop:
//                         0 and 1 ExpandLzss's own choice by stretches of 64 and 512 input bytes,
//                         2 the portable groups loop, 4 the SSSE3 one with whole addresses, 5 the
//                         run loop, 7 the SSSE3 run loop, else the SSSE3 one), the cut (1 byte:
//                         0 the stream whole, else in chunks of 1 to 4 x cut bytes, sizes drawn
//                         from a generator it seeds), the stream
//   1 ExpandPixelStream   length mode (1) and value (2), capacity (2 bytes, below 16384), the stream;
//                         ExpandRowSource over other bytes; with bit 2 of the mode also the staged
//                         expansion (over other bytes), 16 times the capacity
//   2 ConvertRows         width (1), height (1), depth (1), row padding (1), the rows
//   3 row paths           target offset (1), the 16-bit pixels: portable, SSE2, SSSE3 and streaming
//                         16-to-24 conversions, and the streaming row copy
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CodecReferences.h"
#include "ExpandLzss.h"
#include "ExpandLzssChunks.h"
#include "ExpandLzssGroups.h"
#include "FuzzSupport.h"
#include "PixelCodecs.h"
#include "PixelRowKernels.h"

namespace {

using fuzzharness::Bytes;
using fuzzharness::InputReader;
constexpr size_t kTail = 16;
constexpr uint8_t kFills[] = {0x00, 0xA5};

void Check(bool ok, const char* rule) {
    if (!ok) {
        std::fprintf(stderr, "broken rule: %s\n", rule);
        std::abort();
    }
}

// The rest of the input in a buffer of exactly its length, so that a read past it is caught.
Bytes Rest(const InputReader& in) { return Bytes(in.Rest(), in.Rest() + in.RestSize()); }

void DiffExpandLzss(InputReader& in) {
    const uint32_t word = in.Le16();
    const uint32_t capacity = word % 8192u;
    const uint32_t loop = word >> 13;
    const LzssGroupsPath path = loop <= 1 ? LzssGroupsPath::kChosen
                                : loop == 2 || !HaveSsse3() ? (loop == 5 ? LzssGroupsPath::kRuns : LzssGroupsPath::kPortable)
                                : loop == 4 ? LzssGroupsPath::kSsse3Addresses
                                : loop == 5 ? LzssGroupsPath::kRuns
                                : loop == 7 ? LzssGroupsPath::kRunsSsse3
                                            : LzssGroupsPath::kSsse3;
    const uint32_t stretch = loop == 0 ? 64 : 512;
    const uint32_t cut = in.Byte();
    const Bytes stream = Rest(in);
    for (uint8_t fill : kFills) {
        Bytes fast(capacity + kTail, fill), plain(capacity + kTail, fill);
        if (cut == 0) {
            ExpandLzssThrough(path, stream.data(), static_cast<uint32_t>(stream.size()), fast.data(), capacity, stretch);
        } else {
            // Each chunk in a buffer of exactly its size.
            LzssChunks chunks;
            StartLzssChunksThrough(&chunks, path, fast.data(), capacity, stretch);
            uint32_t state = cut;
            for (size_t at = 0; at < stream.size();) {
                state = state * 1103515245u + 12345u;
                const size_t size = std::min<size_t>(1 + (state >> 16) % (4 * cut), stream.size() - at);
                const Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(at + size));
                ExpandLzssChunk(&chunks, chunk.data(), static_cast<uint32_t>(size));
                at += size;
            }
            FinishLzssChunks(&chunks);
        }
        reference::ReferenceExpandLzss(stream.data(), static_cast<uint32_t>(stream.size()), plain.data(), capacity);
        Check(fast == plain, "ExpandLzss, whole or in chunks, writes what the plain expansion writes, and nothing else");
    }
}

void DiffExpandPixelStream(InputReader& in) {
    const uint8_t mode = in.Byte();
    const uint16_t raw = in.Le16();
    const int32_t capacity = in.Le16() % 16384;
    const Bytes stream = Rest(in);
    const auto available = static_cast<uint32_t>(stream.size());
    // The stream length as the block states it: what exists, a little more or less, far more,
    // or zero and below.
    int32_t length = static_cast<int32_t>(available);
    switch (mode % 4) {
        case 1: length += static_cast<int32_t>(raw % 64) - 32; break;
        case 2: length = static_cast<int32_t>(uint32_t{raw} << 15); break;
        case 3: length = -static_cast<int32_t>(raw); break;
        default: break;
    }
    for (uint8_t fill : kFills) {
        Bytes fast(static_cast<size_t>(capacity) + kTail, fill), plain(static_cast<size_t>(capacity) + kTail, fill);
        ExpandPixelStream(stream.data(), length, available, fast.data(), capacity);
        reference::ReferenceExpandPixelStream(stream.data(), length, available, plain.data(), capacity);
        Check(fast == plain, "ExpandPixelStream writes what the plain expansion writes, and nothing else");
    }
    {
        // The row source as a picture gets it, from memory that held other bytes: at this size
        // expanded in place over them, the rest cleared.
        Bytes fast(static_cast<size_t>(capacity) + kTail, 0x5A), plain(static_cast<size_t>(capacity) + kTail, 0);
        std::memset(plain.data() + capacity, 0x5A, kTail);
        ExpandRowSource(stream.data(), length, available, fast.data(), capacity);
        reference::ReferenceExpandPixelStream(stream.data(), length, available, plain.data(), capacity);
        Check(fast == plain, "ExpandRowSource writes zeros with what the plain expansion writes over them, and nothing else");
    }
    if ((mode & 4) != 0 && HaveSse2()) {
        // The staged way, as for a large row source, over memory that held other bytes, through
        // a stage that is a little over the 64 KiB a copy reaches back: longer outputs fill it
        // and move it on.
        const auto large = static_cast<size_t>(capacity) * 16;
        const uint32_t stageBytes = 66 * 1024 + raw % 4096;
        Bytes stage(stageBytes), fast(large + kTail, 0x5A), plain(large + kTail, 0);
        std::memset(fast.data() + large, 0xA5, kTail);
        std::memset(plain.data() + large, 0xA5, kTail);
        ExpandPixelStreamStaged(stream.data(), length, available, fast.data(), static_cast<int32_t>(large), stage.data(),
                                stageBytes);
        reference::ReferenceExpandPixelStream(stream.data(), length, available, plain.data(), static_cast<int32_t>(large));
        Check(fast == plain, "the staged expansion writes zeros with what the plain expansion writes over them, and nothing else");
    }
}

void DiffConvertRows(InputReader& in) {
    const int32_t width = 1 + in.Byte() % 96;
    const int32_t height = 1 + in.Byte() % 12;
    const int32_t bytesPerPixel = 1 + in.Byte() % 3;
    const int32_t rowLength = width * bytesPerPixel + in.Byte() % 8;
    Bytes rows = Rest(in);
    rows.resize(static_cast<size_t>(rowLength) * static_cast<size_t>(height), 0x5C);
    const size_t stride = (static_cast<size_t>(width) * (bytesPerPixel == 1 ? 1 : 3) + 3) & ~size_t{3};
    const size_t bitsSize = stride * static_cast<size_t>(height);
    for (uint8_t fill : kFills) {
        Bytes fast(bitsSize + kTail, fill), plain(bitsSize + kTail, fill);
        Check(ConvertRows(rows.data(), width, height, rowLength, bytesPerPixel, fast.data(), nullptr, 0) == Outcome::Done,
              "ConvertRows without progress converts every row");
        reference::ReferenceConvertRows(rows.data(), width, height, rowLength, bytesPerPixel, plain.data());
        Check(fast == plain, "ConvertRows writes what the plain conversion writes, and nothing else");
    }
}

// Also the streaming forms ConvertRows takes for large blocks, at every target alignment.
void Diff16To24(InputReader& in) {
    const size_t offset = in.Byte() % 32;  // every alignment of the widest (32-byte) stores
    const Bytes words = Rest(in);
    const size_t pixels = words.size() / 2;
    Bytes expected(offset + pixels * 3 + kTail, 0xA5);
    reference::ReferenceConvertRow(words.data(), pixels, 2, expected.data() + offset);
    auto run = [&](void (*convert)(const uint8_t*, size_t, uint8_t*), const char* rule) {
        Bytes out(expected.size(), 0xA5);
        convert(words.data(), pixels, out.data() + offset);
        FinishStreamingStores();
        Check(out == expected, rule);
    };
    run(Convert16To24Portable, "the portable 16-bit path writes the plain conversion's pixels, and nothing else");
    if (HaveSsse3()) {
        run(Convert16To24Ssse3, "the SSSE3 16-bit path writes the plain conversion's pixels, and nothing else");
        run(Convert16To24Ssse3Streaming, "the streaming SSSE3 path writes the plain conversion's pixels, and nothing else");
    }
    if (HaveAvx2()) {
        run(Convert16To24Avx2, "the AVX2 16-bit path writes the plain conversion's pixels, and nothing else");
        run(Convert16To24Avx2Streaming, "the streaming AVX2 path writes the plain conversion's pixels, and nothing else");
    }
    if (HaveSse2()) {
        run(Convert16To24Sse2, "the SSE2 16-bit path writes the plain conversion's pixels, and nothing else");
        Bytes copy(offset + words.size() + kTail, 0xA5), plain(copy);
        CopyRowStreaming(words.data(), words.size(), copy.data() + offset);
        FinishStreamingStores();
        if (!words.empty()) std::memcpy(plain.data() + offset, words.data(), words.size());
        Check(copy == plain, "the streaming row copy writes the row's bytes, and nothing else");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    switch (in.Byte() % 4) {
        case 0: DiffExpandLzss(in); break;
        case 1: DiffExpandPixelStream(in); break;
        case 2: DiffConvertRows(in); break;
        default: Diff16To24(in); break;
    }
    return 0;
}
