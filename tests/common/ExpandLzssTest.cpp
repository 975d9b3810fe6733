// ExpandLzss: the documented vectors, the plain one-byte-at-a-time expansion (reference/) as
// the reference for random streams, and mscompress's containers checked against msexpand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "CodecReferences.h"
#include "ExpandLzss.h"
#include "ExpandLzssChunks.h"
#include "ExpandLzssGroups.h"
#include "ProcessorFeatures.h"
#include "SeededRandom.h"
#include "SzddFixtures.h"
#include "SzddFormat.h"
#include "TestSupport.h"

namespace {

using szddfixtures::Slice;
using testsupport::Bytes;
using testsupport::FromHex;
using testsupport::SeededRandom;
using testsupport::ToHex;

// Input in a buffer of exactly its size and output of exactly the capacity, so the sanitizer
// build sees any access past either; the output starts as `sentinel`.
Bytes Expand(const Bytes& input, uint32_t capacity, uint8_t sentinel) {
    Bytes in(input);
    Bytes out(capacity, sentinel);
    ExpandLzss(in.data(), static_cast<uint32_t>(in.size()), out.data(), capacity);
    return out;
}

// The same through the plain expansion with a real ring window; `produced` is what it reports.
Bytes ExpandReference(const Bytes& input, uint32_t capacity, uint8_t sentinel, uint32_t* produced) {
    Bytes out(capacity, sentinel);
    *produced = reference::ReferenceExpandLzss(input.data(), static_cast<uint32_t>(input.size()), out.data(), capacity);
    return out;
}

// Every groups loop this processor can run, and the choice between them by stretches.
std::vector<LzssGroupsPath> AvailablePaths() {
    std::vector<LzssGroupsPath> paths{LzssGroupsPath::kPortable, LzssGroupsPath::kRuns, LzssGroupsPath::kChosen};
    if (HaveSsse3()) {
        paths.push_back(LzssGroupsPath::kSsse3);
        paths.push_back(LzssGroupsPath::kSsse3Addresses);
        paths.push_back(LzssGroupsPath::kRunsSsse3);
    }
    return paths;
}

// Through the given groups loop, as Expand does; the choice by stretches of `stretch` input
// bytes (short ones, so that a test stream changes loop often).
Bytes ExpandThrough(LzssGroupsPath path, const Bytes& input, uint32_t capacity, uint32_t stretch = 200) {
    Bytes in(input);
    Bytes out(capacity, 0xA5);
    ExpandLzssThrough(path, in.data(), static_cast<uint32_t>(in.size()), out.data(), capacity, stretch);
    return out;
}

struct Vector {
    const char* what;
    const char* input;
    uint32_t capacity;
    const char* expected;  // bytes produced; the rest of the output keeps the sentinel
};

// Hex of 18 literals 'a'..'r': window positions 0xFF0..0xFFF, 0x000, 0x001.
const char* const kAtoR = "FF 61 62 63 64 65 66 67 68 FF 69 6A 6B 6C 6D 6E 6F 70";

const Vector kVectors[] = {
    {"empty input", "", 16, ""},
    {"a flag byte alone", "FF", 16, ""},
    {"eight literals", "FF 41 42 43 44 45 46 47 48", 16, "41 42 43 44 45 46 47 48"},
    {"reference to the untouched window: zeros, not spaces", "00 00 0F", 32,
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"reference in the last two input bytes is copied in full", "07 43 4C 41 F0 F0", 16, "43 4C 41 43 4C 41"},
    {"reference reading the bytes it writes", "01 41 F0 F2", 16, "41 41 41 41 41 41"},
    {"capacity drops the rest of a reference", "01 41 F0 F2", 3, "41 41 41"},
    {"reference wrapping the ring: 0xFFE 0xFFF 0x000 0x001", nullptr, 32, nullptr},  // built below
    {"reference due with one input byte left", "00 05", 16, ""},
    {"flag LSB first: a literal then seven references, then a new group",
     "01 41 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 FF 5A", 32,
     "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 5A"},
    {"reference at the write position reads the old content", "00 F0 F0", 8, "00 00 00"},
    {"literal due with no input left", "03 41", 8, "41"},
    {"capacity cuts the literals", "FF 41 42 43", 2, "41 42"},
    {"capacity 0 writes nothing", "FF 41 42 43", 0, ""},
};

TEST(ExpandLzss, DocumentedVectors) {
    for (const Vector& v : kVectors) {
        Bytes input, expected;
        if (v.input != nullptr) {
            input = FromHex(v.input);
            expected = FromHex(v.expected);
        } else {
            // 18 literals fill 0xFF0..0x001; then two more literals and a reference to 0xFFE,
            // length 4.
            input = testsupport::Concat({FromHex(kAtoR), FromHex("03 71 72 FE F1")});
            expected = FromHex("61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 6F 70 71 72");
        }
        for (uint8_t sentinel : {uint8_t{0xA5}, uint8_t{0x5A}}) {
            Bytes want = expected;
            want.resize(v.capacity, sentinel);
            EXPECT_EQ(ToHex(Expand(input, v.capacity, sentinel)), ToHex(want)) << v.what;
            uint32_t produced = 0;
            EXPECT_EQ(ToHex(ExpandReference(input, v.capacity, sentinel, &produced)), ToHex(want))
                << "reference: " << v.what;
        }
    }
}

// Streams of every shape: random bytes (damaged streams), references just behind the write
// position (overlapping and short copies), anywhere in the ring, mostly literals, and runs of
// literal groups of every length between groups with references just behind (pictures: noise,
// then a pixel and its repeats).
Bytes RandomStream(SeededRandom& random, size_t groups) {
    Bytes s;
    const uint32_t style = random() % 4;
    uint32_t produced = 0;  // as long as nothing cuts the stream
    for (size_t g = 0; g < groups; ++g) {
        uint8_t flags = static_cast<uint8_t>(random());
        if (style == 2 && random() % 4 != 0) flags = 0xFF;
        if (style == 3 && random() % 2 != 0) flags = 0xFF;
        s.push_back(flags);
        for (int k = 0; k < 8; ++k) {
            if ((flags >> k) & 1) {
                s.push_back(static_cast<uint8_t>(random()));
                ++produced;
                continue;
            }
            uint32_t position = random() & 0xFFF;
            if (style == 1 || style == 3) position = (0xFF0u + produced - 1 - random() % 24) & 0xFFF;
            const uint32_t lengthCode = random() & 0x0F;
            s.push_back(static_cast<uint8_t>(position));
            s.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | lengthCode));
            produced += lengthCode + 3;
        }
    }
    return s;
}

TEST(ExpandLzss, MatchesTheReferenceOnRandomStreams) {
    SeededRandom random;
    for (int round = 0; round < 3000; ++round) {
        Bytes stream = RandomStream(random, 1 + random() % (round % 10 == 0 ? 2000 : 40));
        // Cut anywhere, in the middle of a token too.
        stream.resize(stream.size() - random() % std::min<size_t>(stream.size(), 20));
        const uint32_t capacity = random() % 3 == 0 ? random() % 64 : random() % 40000;
        for (uint8_t sentinel : {uint8_t{0xA5}, uint8_t{0x5A}}) {
            uint32_t produced = 0;
            const Bytes want = ExpandReference(stream, capacity, sentinel, &produced);
            const Bytes got = Expand(stream, capacity, sentinel);
            ASSERT_EQ(got, want) << "round " << round << ", stream of " << stream.size() << " bytes, capacity "
                                 << capacity << ", " << produced << " bytes produced";
            // The benchmarks' plain peer, which must produce the same bytes to be raced.
            Bytes plain(capacity, sentinel);
            reference::PlainExpandLzss(stream.data(), static_cast<uint32_t>(stream.size()), plain.data(), capacity);
            ASSERT_EQ(plain, want) << "plain expander, round " << round;
            // Counting without writing stops where the expansion stops.
            ASSERT_EQ(LzssOutputLength(stream.data(), static_cast<uint32_t>(stream.size()), capacity), produced)
                << "round " << round;
        }
    }
}

// Every main loop on long streams: the same bytes as the plain expansion, and nothing written
// past the last one.
TEST(ExpandLzss, EveryMainLoopMatchesTheReference) {
    SeededRandom random;
    for (int round = 0; round < 24; ++round) {
        Bytes stream = RandomStream(random, 20000 + random() % 40000);
        stream.resize(stream.size() - random() % 20);
        const uint32_t whole = LzssOutputLength(stream.data(), static_cast<uint32_t>(stream.size()), UINT32_MAX);
        // The whole stream, or cut short by the capacity anywhere.
        const uint32_t capacity = round % 2 == 0 ? whole + 64 : static_cast<uint32_t>(random() % (whole + 1));
        uint32_t produced = 0;
        const Bytes want = ExpandReference(stream, capacity, 0xA5, &produced);
        for (LzssGroupsPath path : AvailablePaths()) {
            ASSERT_EQ(ExpandThrough(path, stream, capacity), want) << "round " << round << ", path " << static_cast<int>(path) << ", capacity "
                                 << capacity << ", " << produced << " produced";
        }
    }
}

// A photograph's stream (literals, and short references a pixel or two back) in stretches
// between stretches of long references from anywhere in the window (flat regions), so that
// ExpandLzss changes loop at every kind of group boundary: the same bytes as the plain
// expansion through every loop and every stretch length, cut by the capacity anywhere.
TEST(ExpandLzss, PhotographStreamsMatchTheReferenceAcrossLoopChanges) {
    SeededRandom random;
    for (int round = 0; round < 12; ++round) {
        Bytes stream;
        uint32_t produced = 0;
        auto reference = [&](uint32_t back, uint32_t length) {
            const uint32_t position = (0xFF0u + produced - back) & 0xFFF;
            stream.push_back(static_cast<uint8_t>(position));
            stream.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - 3)));
            produced += length;
        };
        for (int g = 0; g < 600; ++g) {  // a whole window of literals first
            stream.push_back(0xFF);
            for (int k = 0; k < 8; ++k) stream.push_back(static_cast<uint8_t>(random()));
            produced += 8;
        }
        for (int part = 0; part < 40; ++part) {
            const bool photo = (part + round) % 2 == 0;
            for (uint32_t g = 0, groups = 5 + random() % 300; g < groups; ++g) {
                // A photograph: four in five tokens literals; flat: mostly references.
                uint8_t flags = 0;
                for (int k = 0; k < 8; ++k)
                    if (random() % 10 < (photo ? 8u : 2u)) flags = static_cast<uint8_t>(flags | (1u << k));
                stream.push_back(flags);
                for (int k = 0; k < 8; ++k) {
                    if ((flags >> k) & 1) {
                        stream.push_back(static_cast<uint8_t>(random()));
                        ++produced;
                    } else if (photo) {
                        reference(3 * (1 + random() % 5), 3 + random() % (random() % 8 == 0 ? 16 : 4));
                    } else {
                        reference(1 + random() % 4095, 3 + random() % 16);
                    }
                }
            }
        }
        const uint32_t whole = LzssOutputLength(stream.data(), static_cast<uint32_t>(stream.size()), UINT32_MAX);
        const uint32_t capacity = round % 3 == 0 ? whole : 4096 + static_cast<uint32_t>(random() % (whole - 4096));
        uint32_t produced2 = 0;
        const Bytes want = ExpandReference(stream, capacity, 0xA5, &produced2);
        for (LzssGroupsPath path : AvailablePaths()) {
            for (uint32_t stretch : {1u, 97u, 1000u}) {
                ASSERT_EQ(ExpandThrough(path, stream, capacity, stretch), want)
                    << "round " << round << ", path " << static_cast<int>(path) << ", stretch " << stretch;
                if (path != LzssGroupsPath::kChosen) break;
            }
        }
        ASSERT_EQ(Expand(stream, capacity, 0xA5), want) << "round " << round;
    }
}

// Data that does not compress, in long runs of literal groups begun at every alignment of the
// output, ended by a group with references (which read the run back through the window) or by
// the capacity.
TEST(ExpandLzss, LongLiteralRunsAtEveryAlignmentMatchTheReference) {
    SeededRandom random;
    for (uint32_t shift = 0; shift < 16; ++shift) {
        Bytes stream;
        uint32_t produced = 0;
        auto literals = [&](uint32_t groups) {
            for (uint32_t g = 0; g < groups; ++g) {
                stream.push_back(0xFF);
                for (int k = 0; k < 8; ++k) stream.push_back(static_cast<uint8_t>(random()));
                produced += 8;
            }
        };
        // A whole window, then groups of 23 bytes (a literal, six references of 3 bytes and one
        // of 4) until the run starts `shift` past a multiple of 16.
        literals(512);
        while (produced % 16 != shift) {
            stream.push_back(0x01);
            stream.push_back(static_cast<uint8_t>(random()));
            produced += 1;
            for (uint32_t k = 0; k < 7; ++k) {
                const uint32_t position = (0xFF0u + produced - 40) & 0xFFF;
                stream.push_back(static_cast<uint8_t>(position));
                stream.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (k == 6 ? 1 : 0)));
                produced += k == 6 ? 4 : 3;
            }
        }
        literals(150000 + random() % 64);
        for (int g = 0; g < 200; ++g) {  // references into the run
            stream.push_back(static_cast<uint8_t>(random()));
            for (int k = 0; k < 8; ++k) {
                const uint32_t position = random() & 0xFFF;
                stream.push_back(static_cast<uint8_t>(position));
                stream.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (random() & 0x0F)));
            }
        }
        literals(20000);
        const uint32_t whole = LzssOutputLength(stream.data(), static_cast<uint32_t>(stream.size()), UINT32_MAX);
        for (uint32_t capacity : {whole, whole - 1000 - shift * 97}) {
            uint32_t ignored = 0;
            const Bytes want = ExpandReference(stream, capacity, 0xA5, &ignored);
            for (LzssGroupsPath path : AvailablePaths()) {
                ASSERT_EQ(ExpandThrough(path, stream, capacity), want) << "shift " << shift << ", path " << static_cast<int>(path) << ", capacity "
                                     << capacity;
            }
        }
    }
}

// The stream handed over in chunks of the sizes `sizes` gives in turn (the last repeated), each
// in a buffer of exactly its size that is spoilt after the call, as a reused read block is.
Bytes ExpandInChunks(LzssGroupsPath path, const Bytes& stream, uint32_t capacity, const std::vector<uint32_t>& sizes,
                     uint32_t stretch = 200) {
    Bytes out(capacity, 0xA5);
    LzssChunks chunks;
    StartLzssChunksThrough(&chunks, path, out.data(), capacity, stretch);
    size_t at = 0;
    for (size_t k = 0; at < stream.size(); ++k) {
        const size_t size = std::min<size_t>(sizes[std::min(k, sizes.size() - 1)], stream.size() - at);
        Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        ExpandLzssChunk(&chunks, chunk.data(), static_cast<uint32_t>(size));
        std::fill(chunk.begin(), chunk.end(), 0x5A);
        at += size;
    }
    FinishLzssChunks(&chunks);
    return out;
}

// Every cut of the stream into chunks gives ExpandLzss's bytes: chunks of one and two bytes,
// around a group's input (17, 18) and a group with its reserve (57), around the input held
// between chunks (384), a first chunk that ends inside the first window, and random cuts;
// through every loop, with the capacity cut anywhere (also inside the first window and within
// a group's room of the end).
TEST(ExpandLzss, ChunksOfEverySizeGiveTheWholeStreamsBytes) {
    SeededRandom random;
    const std::vector<std::vector<uint32_t>> cuts = {
        {1}, {2}, {17}, {18}, {39, 1}, {56}, {57}, {58}, {73}, {383}, {384}, {385}, {700, 100000}, {4096}, {65536},
    };
    for (int round = 0; round < 8; ++round) {
        const Bytes stream = RandomStream(random, round < 4 ? 30 + random() % 400 : 1000 + random() % 3000);
        const uint32_t whole = LzssOutputLength(stream.data(), static_cast<uint32_t>(stream.size()), UINT32_MAX);
        const uint32_t capacity = round % 4 == 0   ? whole + 64
                                  : round % 4 == 1 ? whole - static_cast<uint32_t>(random() % std::min(whole + 1, 200u))
                                                   : static_cast<uint32_t>(random() % (whole + 1));
        const Bytes want = Expand(stream, capacity, 0xA5);
        std::vector<std::vector<uint32_t>> sizes = cuts;
        for (int r = 0; r < 4; ++r) {
            std::vector<uint32_t> randomCut;
            for (int k = 0; k < 64; ++k) randomCut.push_back(1 + random() % (r % 2 == 0 ? 80 : 3000));
            sizes.push_back(randomCut);
        }
        for (LzssGroupsPath path : AvailablePaths()) {
            for (const auto& cut : sizes) {
                if (cut[0] <= 2 && path != LzssGroupsPath::kChosen) continue;  // the slowest cuts, through one choice
                ASSERT_EQ(ExpandInChunks(path, stream, capacity, cut), want)
                    << "round " << round << ", path " << static_cast<int>(path) << ", first chunk " << cut[0]
                    << ", stream " << stream.size() << ", capacity " << capacity;
            }
        }
        // What the plug-in starts (its own choice of loops) and the bytes it reports.
        Bytes out(capacity, 0xA5);
        LzssChunks chunks;
        StartLzssChunks(&chunks, out.data(), capacity);
        for (size_t at = 0; at < stream.size(); at += 1000)
            ExpandLzssChunk(&chunks, stream.data() + at, static_cast<uint32_t>(std::min<size_t>(1000, stream.size() - at)));
        EXPECT_EQ(FinishLzssChunks(&chunks), std::min(whole, capacity)) << "round " << round;
        ASSERT_EQ(out, want) << "round " << round;
    }
}

TEST(ExpandLzss, MscompressContainersExpandAsMsexpandDoes) {
    if (!szddfixtures::HaveFixtures()) GTEST_SKIP() << szddfixtures::MissingFixturesMessage();
    for (const auto& fixture : szddfixtures::MscompressFixtures()) {
        SCOPED_TRACE(fixture.name);
        const Bytes content = szddfixtures::ReadFixture(fixture.name, "bin");
        const Bytes container = szddfixtures::ReadFixture(fixture.name, "sz");
        const Bytes peer = szddfixtures::ReadFixture(fixture.name, "msx");
        ASSERT_GE(container.size(), kSzddHeaderSize);
        ASSERT_TRUE(IsSzddMagic(container.data()));
        const uint32_t expandedSize = ReadLe32(container.data() + kSzddExpandedSizeOffset);
        ASSERT_EQ(expandedSize, content.size());
        const Bytes stream = Slice(container, kSzddStreamOffset);

        // Sized by the header, as the picture plug-in sizes a whole expansion.
        const Bytes whole = Expand(stream, expandedSize, 0xA5);
        // msexpand writes what the stream holds whatever the header says; compare its first
        // expandedSize bytes.
        ASSERT_GE(peer.size(), expandedSize);
        EXPECT_EQ(whole, Slice(peer, 0, expandedSize));
        if (fixture.holdsContent) {
            EXPECT_EQ(whole, content);
            EXPECT_EQ(peer, content);
        }

        // In the pieces a file is read in, and in odd ones.
        for (uint32_t piece : {kLzssFilePiece, 4099u}) {
            EXPECT_EQ(ExpandInChunks(LzssGroupsPath::kChosen, stream, expandedSize, {piece}, 0), whole)
                << piece << "-byte chunks";
        }

        // More room than the stream fills: the bytes after the last one produced stay as they were.
        Bytes roomy = Expand(stream, static_cast<uint32_t>(peer.size()) + 100, 0xA5);
        EXPECT_EQ(Slice(roomy, 0, peer.size()), peer);
        EXPECT_EQ(Slice(roomy, peer.size()), Bytes(100, 0xA5));

        // The 32- and 64-byte heads the recognizers look at, from the first 64 stream bytes
        // (which may hold fewer expanded bytes than the head: random data, mostly literals).
        const Bytes head64 = Slice(stream, 0, 64);
        for (uint32_t headSize : {32u, 64u}) {
            uint32_t produced = 0;
            const Bytes want = ExpandReference(head64, headSize, 0xA5, &produced);
            EXPECT_EQ(Expand(head64, headSize, 0xA5), want) << headSize << "-byte head";
            EXPECT_EQ(Slice(want, 0, produced), Slice(peer, 0, produced))
                << headSize << "-byte head";
        }
    }
}

// A stream that reads window positions before they are written: ours gives zeros, msexpand
// (like LZ32) spaces. The plug-ins keep zeros; no container that mscompress makes tells the
// two apart.
TEST(ExpandLzss, WindowBeforeWriteIsZerosWhereMsexpandGivesSpaces) {
    if (!szddfixtures::HaveFixtures()) GTEST_SKIP() << szddfixtures::MissingFixturesMessage();
    const Bytes container = szddfixtures::ReadFixture("window-before-write", "sz");
    ASSERT_EQ(container.size(), kSzddHeaderSize + 4);
    const Bytes stream = Slice(container, kSzddStreamOffset);
    // A literal 'A', then a reference to position 0x000 of length 4, never written.
    ASSERT_EQ(ToHex(stream), "01 41 00 01");
    EXPECT_EQ(ToHex(Expand(stream, 5, 0xA5)), "41 00 00 00 00");
    EXPECT_EQ(ToHex(szddfixtures::ReadFixture("window-before-write", "msx")), "41 20 20 20 20");
}

}  // namespace
