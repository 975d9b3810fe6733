// Targets for the routines that work on plain memory (the LZSS expansion, both recognizers,
// the pixel stream expansion) and for the stand-in's LZ32 reader over a file.
#include <algorithm>
#include <cstring>
#include <string>

#include "ArchiveFormat.h"
#include "ExpandLzss.h"
#include "FuzzHarness.h"
#include "FuzzSupport.h"
#include "PictureFormats.h"
#include "PixelCodecs.h"
#include "PictureLayout.h"
#include "SzddFormat.h"
#include "SzddHead.h"

namespace fuzzharness {
namespace {

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// How many leading bytes of `a` the expansion wrote, given the same call on a 0x00-filled and
// a 0xFF-filled buffer: written bytes agree, untouched ones do not. They must form a prefix.
size_t WrittenPrefix(const Bytes& zeros, const Bytes& ones) {
    size_t n = 0;
    while (n < zeros.size() && zeros[n] == ones[n]) ++n;
    for (size_t i = n; i < zeros.size(); ++i) {
        FUZZ_CHECK(zeros[i] == 0x00 && ones[i] == 0xFF, "ExpandLzss writes a prefix of its output and nothing else");
    }
    return n;
}

size_t ExpandInto(const Bytes& input, size_t inputLength, size_t capacity, Bytes* zeros) {
    Bytes ones(capacity, 0xFF);
    zeros->assign(capacity, 0x00);
    ExpandLzss(input.data(), static_cast<uint32_t>(inputLength), zeros->data(), static_cast<uint32_t>(capacity));
    ExpandLzss(input.data(), static_cast<uint32_t>(inputLength), ones.data(), static_cast<uint32_t>(capacity));
    return WrittenPrefix(*zeros, ones);
}

}  // namespace

// Input: capacity (2 bytes, below 16384), then the stream. The stream is copied to a buffer of exactly its
// length, so a read past inputLength is an overread.
int ExpandLzssTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const size_t capacity = in.Le16() % 16384;  // enough to wrap the 4096-byte window several times
    const Bytes stream(in.Rest(), in.Rest() + in.RestSize());

    Bytes full;
    const size_t produced = ExpandInto(stream, stream.size(), capacity, &full);

    // A smaller capacity cuts the same output.
    Bytes cut;
    const size_t half = capacity / 2;
    const size_t producedCut = ExpandInto(stream, stream.size(), half, &cut);
    FUZZ_CHECK(producedCut == (produced < half ? produced : half), "a smaller capacity cuts the output exactly");
    FUZZ_CHECK(SameBytes(cut.data(), full.data(), producedCut), "a smaller capacity yields a prefix");

    // Less input yields a prefix of the output.
    Bytes shorter;
    const size_t producedShort = ExpandInto(stream, stream.size() / 2, capacity, &shorter);
    FUZZ_CHECK(producedShort <= produced, "less input never yields more output");
    FUZZ_CHECK(SameBytes(shorter.data(), full.data(), producedShort), "less input yields a prefix");
    return 0;
}

// Input: the head itself, with its own length as headLength.
int RecognizeArchiveTarget(const uint8_t* data, size_t size) {
    const Bytes head(data, data + size);
    uint32_t dataStart = 0xA5A5A5A5, entryCount = 0xA5A5A5A5;
    ArchiveKind kind = static_cast<ArchiveKind>(0xA5A5A5A5u);
    const int32_t r = RecognizeArchive(head.data(), static_cast<uint32_t>(head.size()), &dataStart, &entryCount, &kind);
    if (r == 0) {
        FUZZ_CHECK(dataStart == 0xA5A5A5A5 && entryCount == 0xA5A5A5A5 && kind == static_cast<ArchiveKind>(0xA5A5A5A5u),
                   "RecognizeArchive writes nothing when it answers 0");
        return 0;
    }
    FUZZ_CHECK(r == 1, "RecognizeArchive answers 1 or 0");
    FUZZ_CHECK(entryCount != 0, "a recognized archive has slots");
    FUZZ_CHECK(uint64_t{dataStart} == (uint64_t{entryCount} + 1) * 32, "dataStart is (entryCount + 1) x 32, unwrapped");
    switch (kind) {
        case ARCHIVE_CLA: FUZZ_CHECK(std::memcmp(head.data(), "CLA", 4) == 0, "ARCHIVE_CLA has the CLA magic"); break;
        case ARCHIVE_CPA: FUZZ_CHECK(std::memcmp(head.data(), "CPA", 4) == 0, "ARCHIVE_CPA has the CPA magic"); break;
        case ARCHIVE_CLA_SZDD: FUZZ_CHECK(IsSzddMagic(head.data()), "ARCHIVE_CLA_SZDD is an SZDD container"); break;
        default: FUZZ_CHECK(false, "the kind is one of the three");
    }
    return 0;
}

// Input: the head itself, with its own length. A recognized head's geometry is read as the
// picture info and the decoder read it.
int RecognizePictureTarget(const uint8_t* data, size_t size) {
    const Bytes head(data, data + size);
    RecognizedPicture found;
    found.kind = static_cast<PictureKind>(0x5A5A);
    const int32_t r = RecognizePicture(head.data(), static_cast<uint32_t>(head.size()), &found);
    const PictureKind kind = found.kind;
    if (r == 0) {
        FUZZ_CHECK(kind == PICTURE_NONE, "an unrecognized head leaves kind at PICTURE_NONE");
        return 0;
    }
    FUZZ_CHECK(r == 1, "RecognizePicture answers 1 or 0");
    PictureGeometry g{};
    switch (kind) {
        case PICTURE_AMP:
            FUZZ_CHECK(ReadLe16(head.data()) == kAmpMagic, "PICTURE_AMP has the AM magic");
            g = ReadPictureGeometry(kind, head.data());
            break;
        case PICTURE_CMP:
            FUZZ_CHECK(ReadLe32(head.data()) == kCmpMagic, "PICTURE_CMP has the CMP magic");
            g = ReadPictureGeometry(kind, head.data());
            break;
        case PICTURE_CP2:
            FUZZ_CHECK(ReadLe32(head.data()) == kCp2Magic, "PICTURE_CP2 has the CP2 magic");
            g = ReadPictureGeometry(kind, head.data());
            break;
        case PICTURE_GMP:
        case PICTURE_CP2_SZDD: {
            FUZZ_CHECK(IsSzddMagic(head.data()), "a compressed picture is an SZDD container");
            uint8_t expanded[kSzddExpandedHeadSize];
            ExpandSzddHead(head.data(), static_cast<uint32_t>(head.size()), expanded);
            FUZZ_CHECK(std::memcmp(expanded, found.expandedHead, sizeof expanded) == 0,
                       "recognition hands on the container's expanded head");
            g = ReadPictureGeometry(kind, found.Header(head.data()));
            break;
        }
        default: FUZZ_CHECK(false, "the kind is one of the five");
    }
    FUZZ_CHECK(g.bitDepth == 8 || g.bitDepth == 16 || g.bitDepth == 24, "the stored depth is 8, 16 or 24");
    FUZZ_CHECK(g.compression == 0 || g.compression == 1, "compression is 0 or 1");
    FUZZ_CHECK(g.compression == 0 || kind == PICTURE_CP2 || kind == PICTURE_CP2_SZDD, "only CP2 is compressed");
    return 0;
}

// Input: a mode byte, inputLength (4 bytes, or a small offset from the bytes present),
// capacity (2 bytes), then the stream, of which every byte is available.
int ExpandPixelStreamTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t mode = in.Byte();
    const uint32_t rawLength = in.Le32();
    const int32_t capacity = in.Le16();
    const Bytes stream(in.Rest(), in.Rest() + in.RestSize());
    const auto available = static_cast<uint32_t>(stream.size());
    const int32_t inputLength = (mode & 1) != 0 ? static_cast<int32_t>(rawLength)
                                                : static_cast<int32_t>(available) + static_cast<int8_t>(rawLength);

    Bytes full(static_cast<size_t>(capacity), 0);
    ExpandPixelStream(stream.data(), inputLength, available, full.data(), capacity);

    // A smaller capacity ends the same expansion earlier: a prefix of it, then zeros.
    const int32_t half = capacity / 2;
    Bytes cut(static_cast<size_t>(half), 0);
    ExpandPixelStream(stream.data(), inputLength, available, cut.data(), half);
    size_t i = 0;
    while (i < cut.size() && cut[i] == full[i]) ++i;
    for (; i < cut.size(); ++i) FUZZ_CHECK(cut[i] == 0, "a smaller capacity yields a prefix of the output");
    return 0;
}

// Input: read sizes and seek targets (8 bytes), then the file that LZ32 opens. Reading the
// content in pieces, and reading ranges of it after seeks (forwards and backwards), must give
// the same bytes as one read from the start.
int StandInLz32Target(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t piece = in.Byte();
    uint16_t seeks[3];
    for (auto& s : seeks) s = in.Le16();
    const uint8_t rangeLength = in.Byte();
    const std::string path = ScratchFile("lz32.bin");
    WriteFile(path, in.Rest(), in.RestSize());

    const Held before = HeldNow();
    constexpr INT kMost = 1 << 17;  // more than 9 x the longest input expands to
    OFSTRUCT reopen;
    const INT whole = LZOpenFileA(const_cast<LPSTR>(path.c_str()), &reopen, OF_READ);
    FUZZ_CHECK(whole >= 0, "LZ32 opens every readable file");
    Bytes content(kMost);
    const INT total = LZRead(whole, reinterpret_cast<LPSTR>(content.data()), kMost);
    FUZZ_CHECK(total >= 0 && total <= kMost, "LZRead delivers at most what was asked");
    // A short read leaves the rest of the buffer as it was (it expands straight into it).
    FUZZ_CHECK(std::count(content.begin() + total, content.end(), 0) == kMost - total, "LZRead writes nothing past what it delivers");
    content.resize(static_cast<size_t>(total));
    LZClose(whole);

    const INT lz = LZOpenFileA(const_cast<LPSTR>(path.c_str()), &reopen, OF_READ);
    FUZZ_CHECK(lz >= 0, "LZ32 opens the file again");
    const INT step = 1 + piece;
    Bytes pieces;
    Bytes buffer(static_cast<size_t>(step) + static_cast<size_t>(rangeLength) + 1);
    for (;;) {
        const INT got = LZRead(lz, reinterpret_cast<LPSTR>(buffer.data()), step);
        FUZZ_CHECK(got >= 0 && got <= step, "a piece is at most what was asked");
        pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + got);
        if (got < step || pieces.size() > content.size()) break;
    }
    FUZZ_CHECK(pieces == content, "reading in pieces gives the same content");

    const bool compressed = in.RestSize() >= kSzddHeaderSize && IsSzddMagic(in.Rest());
    for (uint16_t target : seeks) {
        const LONG at = LZSeek(lz, target, 0);
        if (at < 0) {
            FUZZ_CHECK(compressed, "a plain file seeks anywhere");
            continue;
        }
        FUZZ_CHECK(at == target, "a seek lands where it was asked");
        const INT got = LZRead(lz, reinterpret_cast<LPSTR>(buffer.data()), rangeLength);
        const size_t from = target < content.size() ? target : content.size();
        const size_t expect = content.size() - from < rangeLength ? content.size() - from : rangeLength;
        FUZZ_CHECK(got == static_cast<INT>(expect), "a read after a seek delivers what the content holds there");
        FUZZ_CHECK(SameBytes(buffer.data(), content.data() + from, expect),
                   "a read after a seek gives the content's bytes there");
    }
    LZClose(lz);
    FUZZ_CHECK(HeldNow() == before, "LZClose releases what LZOpenFileA took");
    return 0;
}

}  // namespace fuzzharness
