// The expansion in pieces (what the stand-in's LZ32 reads with) against ExpandLzss on the whole
// stream: every way of cutting input and output, on streams of every kind, gives the same
// bytes, and as many, when its window starts as zeros. Started on spaces, it gives LZ32's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ArchiveWriter.h"
#include "ExpandLzss.h"
#include "ExpandLzssStream.h"
#include "SzddFixtures.h"
#include "SzddFormat.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;

// The stream fed `inputStep` bytes at a time (a token cut by a chunk waits for the next), the
// output taken `outputStep` at a time, into one linear buffer whose 4096 bytes in front of the
// first output byte are the starting window. A reader expands straight into its caller's
// buffer, so no call may write past the bytes it reports: the rest of the buffer keeps its
// sentinel.
Bytes ExpandInPieces(const Bytes& stream, size_t inputStep, uint32_t outputStep, uint8_t fill) {
    constexpr uint8_t kSentinel = 0xEE;
    constexpr size_t kGuard = 64;
    Bytes buffer(kLzssWindowSize, fill);
    LzssStream state;
    size_t used = 0;
    size_t fed = std::min(inputStep, stream.size());
    size_t produced = 0;
    for (;;) {
        buffer.resize(kLzssWindowSize + produced + outputStep + kGuard, kSentinel);
        Bytes input(stream.begin() + static_cast<std::ptrdiff_t>(used), stream.begin() + static_cast<std::ptrdiff_t>(fed));
        uint32_t consumed = 0;
        const uint32_t got = ExpandLzssPiece(&state, input.data(), static_cast<uint32_t>(input.size()), &consumed,
                                             buffer.data() + kLzssWindowSize + produced, outputStep);
        EXPECT_LE(consumed, input.size());
        used += consumed;
        produced += got;
        // A move that passes its token's end does so by at most 17 bytes: look that far past the
        // bytes produced and past the capacity.
        static const Bytes kUntouched(kGuard, kSentinel);
        const size_t end = kLzssWindowSize + produced;
        for (const size_t from : {end, buffer.size() - kGuard}) {
            if (std::memcmp(buffer.data() + from, kUntouched.data(), std::min(kGuard, buffer.size() - from)) != 0) {
                ADD_FAILURE() << "a byte written past the " << produced << " produced (" << from - end << " on)";
                return {};
            }
        }
        if (got < outputStep) {
            if (fed == stream.size()) break;
            fed = std::min(fed + inputStep, stream.size());
        }
    }
    return Bytes(buffer.begin() + kLzssWindowSize, buffer.begin() + static_cast<std::ptrdiff_t>(kLzssWindowSize + produced));
}

// ExpandLzss's whole output: what two runs over different sentinels agree on.
Bytes ExpandWhole(const Bytes& stream) {
    const auto capacity = static_cast<uint32_t>(stream.size() * 9 + 64);
    Bytes a(capacity, 0x11), b(capacity, 0x22);
    ExpandLzss(stream.data(), static_cast<uint32_t>(stream.size()), a.data(), capacity);
    ExpandLzss(stream.data(), static_cast<uint32_t>(stream.size()), b.data(), capacity);
    size_t n = 0;
    while (n < capacity && a[n] == b[n]) ++n;
    a.resize(n);
    return a;
}

Bytes StreamOf(const Bytes& container) { return Bytes(container.begin() + kSzddStreamOffset, container.end()); }

// Photograph-like pixels: a gradient with a little noise, three bytes a pixel, which compress
// to literals and short references a pixel or two back (the run loop's stretches).
Bytes NoisyGradient(size_t pixels, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (size_t k = 0; k < pixels; ++k) {
        const auto noise = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 3 : 0);
        for (uint32_t c = 0; c < 3; ++c) b.push_back(static_cast<uint8_t>((k / 64) * (c + 1) + noise));
    }
    return b;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// 24 literals, then a reference of every length 3..18 from every distance 1..40 back, each
// followed by a literal: the overlapping repeats and the 16 + 2 byte moves at their edges.
Bytes EveryDistanceAndLength() {
    Bytes stream;
    uint32_t written = 0;
    std::vector<std::pair<bool, Bytes>> tokens;
    for (uint8_t k = 0; k < 24; ++k) tokens.push_back({true, {static_cast<uint8_t>('a' + k)}});
    for (uint32_t back = 1; back <= 40; ++back) {
        for (uint32_t length = 3; length <= 18; ++length) {
            tokens.push_back({false, {static_cast<uint8_t>(back), static_cast<uint8_t>(length)}});
            tokens.push_back({true, {static_cast<uint8_t>(back * 7 + length)}});
        }
    }
    for (size_t t = 0; t < tokens.size(); t += 8) {
        const size_t flagAt = stream.size();
        stream.push_back(0);
        for (size_t k = 0; k < 8 && t + k < tokens.size(); ++k) {
            const auto& [literal, bytes] = tokens[t + k];
            if (literal) {
                stream[flagAt] = static_cast<uint8_t>(stream[flagAt] | (1u << k));
                stream.push_back(bytes[0]);
                ++written;
                continue;
            }
            // The window position `back` bytes behind the write position.
            const uint32_t position = (0xFF0u + written - bytes[0]) & 0xFFFu;
            stream.push_back(static_cast<uint8_t>(position));
            stream.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0u) | (bytes[1] - 3u)));
            written += bytes[1];
        }
    }
    return stream;
}

TEST(ExpandLzssPiece, AnyCutOfInputAndOutputGivesExpandLzssBytes) {
    using szddfixtures::MakePayload;
    using szddfixtures::Payload;
    struct Row {
        const char* what;
        Bytes stream;
    };
    Bytes cut = StreamOf(writers::WriteSzdd(MakePayload(Payload::Text, 3000)));
    cut.resize(cut.size() - 1);  // ends inside a token
    const Row rows[] = {
        {"empty", {}},
        {"a flag byte alone", {0x00}},
        {"text, compressed", StreamOf(writers::WriteSzdd(MakePayload(Payload::Text, 20000)))},
        {"bitmap, compressed", StreamOf(writers::WriteSzdd(MakePayload(Payload::Bitmap, 20000)))},
        {"photograph-like, compressed", StreamOf(writers::WriteSzdd(NoisyGradient(3000, 5)))},
        {"literals only", StreamOf(writers::WriteSzdd(MakePayload(Payload::Random, 5000), writers::SzddEncoding::Literals))},
        {"cut inside a token", cut},
        // Random bytes are a stream too: references to window positions not yet written, of
        // every length and distance, runs that repeat 1 to 15 bytes.
        {"random bytes", RandomBytes(6000, 7)},
        {"every distance 1..40 and length", EveryDistanceAndLength()},
        {"mostly references", [] {
             Bytes b = RandomBytes(6000, 11);
             for (size_t i = 0; i < b.size(); i += 17) b[i] = static_cast<uint8_t>(b[i] & 0x11);
             return b;
         }()},
    };
    const size_t inputSteps[] = {1, 2, 3, 17, 4096, 1u << 20};
    const uint32_t outputSteps[] = {1, 2, 17, 18, 19, 4097, 1u << 17};
    for (const Row& row : rows) {
        const Bytes whole = ExpandWhole(row.stream);
        for (size_t in : inputSteps) {
            for (uint32_t out : outputSteps) {
                EXPECT_EQ(ExpandInPieces(row.stream, in, out, 0), whole)
                    << row.what << ", input by " << in << ", output by " << out;
            }
        }
    }
}

// LZ32's window starts as spaces: a literal 'A', then four bytes from window position 0.
TEST(ExpandLzssPiece, WindowStartsAsItsFill) {
    const Bytes stream = testsupport::FromHex("01 41 00 01");
    EXPECT_EQ(testsupport::ToHex(ExpandInPieces(stream, 4, 64, ' ')), "41 20 20 20 20");
    EXPECT_EQ(testsupport::ToHex(ExpandInPieces(stream, 1, 1, 0)), "41 00 00 00 00");
}

}  // namespace
