// Recognition boundaries and the geometry of every kind. Heads are passed in buffers of exactly
// `length` bytes, so that the ASan build catches any read past the length.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PictureFormats.h"
#include "PictureWriter.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using writers::PutLe16;
using writers::PutLe32;
using writers::StoredPicture;

// An 8-bit picture gets 16 colour entries unless the caller says otherwise, and offsets in the
// tables below rest on that: 54 + 4 x 16 = 118 in an AMP, 32 + 4 x 16 = 96 in a CMP.
StoredPicture Picture(int32_t width, int32_t height, int32_t depth, int32_t entries = 16) {
    return writers::PatternPicture(width, height, depth, 1, entries);
}

// Two rows, like Cp2 and Amp below. Rows are padded to a multiple of 4 bytes, so width 3 gives
// rowBytes 4, 8 or 12 at 8, 16 or 24 bits.
Bytes Cmp(int32_t width, int32_t depth) { return writers::WriteCmp(Picture(width, 2, depth)); }
// A CP2 reads back 256 palette entries whatever count the picture carries, and its pixel block is
// uncompressed unless the writer is asked for the other form.
Bytes Cp2(int32_t width, int32_t depth) { return writers::WriteCp2(Picture(width, 2, depth)); }
// The height of 2 enters the fileSize bounds below: for 5 x 8 bits, 54 + 2 x 8 = 70. Changing it
// here moves those limits.
Bytes Amp(int32_t width, int32_t depth) { return writers::WriteAmp(Picture(width, 2, depth)); }
// Literals make the expanded length easy to work out: after the 14-byte header, one flag byte
// precedes each group of eight literals, so 9 stream bytes yield 8 bytes of content.
Bytes Szdd(const Bytes& inner) { return writers::WriteSzdd(inner, writers::SzddEncoding::Literals); }

// Takes the bytes by value, so that a shared head such as cmp3 stays intact while each case
// patches its own copy.
Bytes With(Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
}

// The expected return value is not stored, because the test derives it from `kind`: 0 for
// PICTURE_NONE, otherwise 1.
struct RecognitionCase {
    const char* what;
    Bytes head;
    // A shorter length cuts the head at that byte while the rest stays as written, which separates
    // "too short" from "wrong content".
    int32_t length;  // -1: the whole head
    PictureKind kind;
};

// The cases sit in pairs on both sides of a limit, such as 17 and 18 bytes, colorCount 256 and
// 257, or fileSize 78 and 77. A refused head is built from an accepted one, so that the patched
// field or the cut accounts for the refusal.
TEST(RecognizePicture, Boundaries) {
    // Width 3 gives a different rowBytes at each depth (4, 8, 12), so a patched value of 10 fits
    // none of them. At width 1 all three depths round up to 4.
    const Bytes cmp3 = Cmp(3, 8);
    // An 8-bit AMP's dataOffset must lie a whole number of 4-byte entries past 54: 54 is no table,
    // 1078 is 256 entries, 56 is half an entry and 53 falls inside the header. In the negative
    // CMP, 0xFFFB and 0xFFFC are the signed 16-bit values -5 and -4, and -5 rounded up to a
    // multiple of 4 is -4. The 40-byte SZDD head expands to 9 + 9 + 8 stream bytes, or 23 bytes of
    // content; the missing byte 23 is the top byte of the CP2 flags, which is zero anyway.
    const RecognitionCase cases[] = {
        {"CMP width 1, rowBytes 4: depth 8 wins", Cmp(1, 8), -1, PICTURE_CMP},
        {"CMP width 3, rowBytes 4", Cmp(3, 8), -1, PICTURE_CMP},
        {"CMP width 3, rowBytes 8", Cmp(3, 16), -1, PICTURE_CMP},
        {"CMP width 3, rowBytes 12", Cmp(3, 24), -1, PICTURE_CMP},
        {"CMP width 3, rowBytes 10", With(cmp3, [](Bytes& b) { PutLe16(b, 16, 10); }), -1, PICTURE_NONE},
        {"CMP colorCount 256", With(cmp3, [](Bytes& b) { PutLe32(b, 8, 256); }), -1, PICTURE_CMP},
        {"CMP colorCount 0x1000000", With(cmp3, [](Bytes& b) { PutLe32(b, 8, 0x1000000); }), -1, PICTURE_CMP},
        {"CMP colorCount 257", With(cmp3, [](Bytes& b) { PutLe32(b, 8, 257); }), -1, PICTURE_NONE},
        {"CMP colorCount 0xFFFFFF", With(cmp3, [](Bytes& b) { PutLe32(b, 8, 0xFFFFFF); }), -1, PICTURE_NONE},
        {"CMP colorCount -1", With(cmp3, [](Bytes& b) { PutLe32(b, 8, 0xFFFFFFFF); }), -1, PICTURE_NONE},
        {"CMP negative value at 4", With(cmp3, [](Bytes& b) { PutLe32(b, 4, 0x80000000); }), -1, PICTURE_NONE},
        {"CMP with a fourth magic byte", With(cmp3, [](Bytes& b) { b[3] = 'X'; }), -1, PICTURE_NONE},
        {"CMP negative width -5, rowBytes -4", With(cmp3, [](Bytes& b) { PutLe16(b, 12, 0xFFFB); PutLe16(b, 16, 0xFFFC); }), -1, PICTURE_CMP},
        {"CMP head of 17 bytes", cmp3, 17, PICTURE_NONE},
        {"CMP head of 18 bytes", cmp3, 18, PICTURE_CMP},
        {"CP2 head of 23 bytes", Cp2(3, 8), 23, PICTURE_NONE},
        {"CP2 head of 24 bytes", Cp2(3, 8), 24, PICTURE_CP2},
        {"CP2 flags 0x10", With(Cp2(3, 8), [](Bytes& b) { PutLe32(b, 20, 0x10); }), -1, PICTURE_CP2},
        {"CP2 flags 0x11", With(Cp2(3, 8), [](Bytes& b) { PutLe32(b, 20, 0x11); }), -1, PICTURE_CP2},
        {"CP2 flags 0x02", With(Cp2(3, 8), [](Bytes& b) { PutLe32(b, 20, 0x02); }), -1, PICTURE_NONE},
        {"CP2 flags 0x0F", With(Cp2(3, 8), [](Bytes& b) { PutLe32(b, 20, 0x0F); }), -1, PICTURE_NONE},
        {"CP2 width 0", Cp2(0, 16), -1, PICTURE_CP2},
        {"CP2 width -1", With(Cp2(3, 8), [](Bytes& b) { PutLe32(b, 4, 0xFFFFFFFF); }), -1, PICTURE_NONE},
        {"CP2 height -1", With(Cp2(3, 8), [](Bytes& b) { PutLe32(b, 8, 0xFFFFFFFF); }), -1, PICTURE_NONE},
        {"CP2 depth 32", With(Cp2(3, 24), [](Bytes& b) { PutLe32(b, 12, 32); }), -1, PICTURE_NONE},
        {"CP2 with a fourth magic byte", With(Cp2(3, 8), [](Bytes& b) { b[3] = 1; }), -1, PICTURE_NONE},
        {"AMP head of 53 bytes", Amp(3, 24), 53, PICTURE_NONE},
        {"AMP head of 54 bytes", Amp(3, 24), 54, PICTURE_AMP},
        {"AMP 8-bit dataOffset 54", writers::WriteAmp(Picture(4, 2, 8, 0)), -1, PICTURE_AMP},
        {"AMP 8-bit dataOffset 1078", writers::WriteAmp(Picture(4, 2, 8, 256)), -1, PICTURE_AMP},
        {"AMP 8-bit dataOffset 56", With(Amp(4, 8), [](Bytes& b) { PutLe32(b, 10, 56); }), -1, PICTURE_NONE},
        {"AMP 8-bit dataOffset 53", With(Amp(4, 8), [](Bytes& b) { PutLe32(b, 10, 53); }), -1, PICTURE_NONE},
        {"AMP 24-bit dataOffset 1078", With(Amp(4, 24), [](Bytes& b) { PutLe32(b, 10, 1078); }), -1, PICTURE_NONE},
        // 3 x 24 bits: 12-byte rows; 2 rows: bound 54 + 24 = 78.
        {"AMP fileSize at the bound", With(Amp(3, 24), [](Bytes& b) { PutLe32(b, 2, 78); }), -1, PICTURE_AMP},
        {"AMP fileSize one below", With(Amp(3, 24), [](Bytes& b) { PutLe32(b, 2, 77); }), -1, PICTURE_NONE},
        // 5 x 8 bits: 8-byte rows; the colour table is not counted.
        {"AMP 8-bit fileSize at the bound", With(Amp(5, 8), [](Bytes& b) { PutLe32(b, 2, 70); }), -1, PICTURE_AMP},
        {"AMP 8-bit fileSize one below", With(Amp(5, 8), [](Bytes& b) { PutLe32(b, 2, 69); }), -1, PICTURE_NONE},
        {"AMP infoSize 41", With(Amp(3, 24), [](Bytes& b) { PutLe32(b, 14, 41); }), -1, PICTURE_NONE},
        {"AMP planes 2", With(Amp(3, 24), [](Bytes& b) { PutLe16(b, 26, 2); }), -1, PICTURE_NONE},
        {"AMP bitCount 16", With(Amp(3, 24), [](Bytes& b) { PutLe16(b, 28, 16); }), -1, PICTURE_NONE},
        {"AMP compression 1", With(Amp(3, 24), [](Bytes& b) { PutLe32(b, 30, 1); }), -1, PICTURE_NONE},
        {"AMP huge width wraps like its writers", With(Amp(3, 24), [](Bytes& b) { PutLe32(b, 18, 0x7FFFFFFF); }), -1, PICTURE_AMP},
        {"SZDD holding a CMP", Szdd(Cmp(3, 8)), -1, PICTURE_GMP},
        {"SZDD holding a CP2", Szdd(Cp2(3, 16)), -1, PICTURE_CP2_SZDD},
        {"SZDD holding an AMP", Szdd(Amp(3, 24)), -1, PICTURE_NONE},
        {"SZDD inside SZDD", Szdd(Szdd(Cmp(3, 8))), -1, PICTURE_NONE},
        {"SZDD signature differs", With(Szdd(Cmp(3, 8)), [](Bytes& b) { b[7] = 0x34; }), -1, PICTURE_NONE},
        {"SZDD mode byte anything", With(Szdd(Cmp(3, 8)), [](Bytes& b) { b[8] = 0xEE; }), -1, PICTURE_GMP},
        {"SZDD head of 7 bytes", Szdd(Cmp(3, 8)), 7, PICTURE_NONE},
        {"SZDD head of 40 bytes: 26 stream bytes suffice", Szdd(Cp2(3, 16)), 40, PICTURE_CP2_SZDD},
        // 16 stream bytes expand to 14 bytes: rowBytes (16-17) stays zero, width 3 needs 4.
        {"SZDD head of 30 bytes: rowBytes not expanded", Szdd(Cmp(3, 8)), 30, PICTURE_NONE},
        {"empty head", Bytes{}, -1, PICTURE_NONE},
    };
    for (const RecognitionCase& c : cases) {
        // Names the case in each failure until the end of this iteration, since all cases share
        // the same checks.
        SCOPED_TRACE(c.what);
        const size_t length = c.length < 0 ? c.head.size() : static_cast<size_t>(c.length);
        // Must be fatal and come before the copy: a length above the head's size would make memcpy
        // read past the vector.
        ASSERT_LE(length, c.head.size());
        // Exactly `length` bytes on the heap: a read past them is an ASan report.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[length == 0 ? 1 : length]);
        // Skipped for the empty head, whose data() may be null; memcpy does not allow a null
        // pointer even for zero bytes. The one-byte allocation still gives RecognizePicture a real
        // address.
        if (length != 0) std::memcpy(exact.get(), c.head.data(), length);
        RecognizedPicture found;
        // Preset to a real kind, so that a refusal has to write PICTURE_NONE itself; a `found`
        // left untouched fails the last check.
        found.kind = PICTURE_AMP;
        const int32_t answer = RecognizePicture(exact.get(), static_cast<uint32_t>(length), &found);
        EXPECT_EQ(answer, c.kind == PICTURE_NONE ? 0 : 1);
        EXPECT_EQ(found.kind, c.kind);
    }
}

// Recognition hands on the container's expanded head, so that the information and the decoder
// read the inner header without expanding it again; a plain picture's header is its own.
TEST(RecognizePicture, HandsOnTheHeaderItFound) {
    // The header and 16 colours already take 96 bytes, more than the 56 compared below, so the
    // slice of `cmp` stays within its data.
    const Bytes cmp = Cmp(5, 8);
    const Bytes gmp = Szdd(cmp);
    RecognizedPicture found;
    // Fatal, because the checks below read what a successful recognition leaves in `found`.
    ASSERT_EQ(RecognizePicture(gmp.data(), static_cast<uint32_t>(gmp.size()), &found), 1);
    EXPECT_EQ(found.kind, PICTURE_GMP);
    EXPECT_TRUE(found.InSzdd());
    // Compares addresses, not contents: the inner header has to come from the expanded head and
    // not from the container's bytes passed in.
    EXPECT_EQ(found.Header(gmp.data()), found.expandedHead);
    // 64 stream bytes of literals are seven whole groups: 56 bytes of the CMP, then zeros.
    EXPECT_EQ(Bytes(found.expandedHead, found.expandedHead + 56), Bytes(cmp.begin(), cmp.begin() + 56));
    // The 64th stream byte is the flag byte of an eighth group and yields nothing by itself.
    // Comparing with exactly 8 zeros also fixes kSzddExpandedHeadSize at 56 + 8 = 64.
    EXPECT_EQ(Bytes(found.expandedHead + 56, found.expandedHead + kSzddExpandedHeadSize), Bytes(8, 0));

    RecognizedPicture plain;
    ASSERT_EQ(RecognizePicture(cmp.data(), static_cast<uint32_t>(cmp.size()), &plain), 1);
    EXPECT_FALSE(plain.InSzdd());
    // The same pointer comes back, not a copy, so a plain picture's header lasts as long as the
    // caller's buffer.
    EXPECT_EQ(plain.Header(cmp.data()), cmp.data());
}

// The kind is given and not recognized, so a container kind can be tested directly on its inner
// picture's bytes.
struct GeometryCase {
    const char* what;
    Bytes image;  // for kinds 3 and 4: the expanded content
    PictureKind kind;
    // Filled by position: a field added to or moved within PictureGeometry shifts the values in
    // every row of the table.
    PictureGeometry expected;  // width, height, bitDepth, compression, paletteEntries, paletteOffset, pixelOffset, rowLength,
                               // tableUsable
    uint32_t headerSize;       // HeaderSizeOf(kind)
};

// The AMP entry count is derived from dataOffset: (118 - 54) / 4 = 16. A CMP states its count, and
// its table moves the pixels only at 8 bits: 20 colours put them at 32 + 80 = 112, while a 16-bit
// picture with colorCount 256 keeps them at 32. A CP2 reports 256 entries at every depth tested,
// but only the 8-bit one has its pixels behind them, at 32 + 1024 = 1056.
TEST(ReadPictureGeometry, EveryKind) {
    // rowLength keeps its sign: a CMP hands on its stored rowBytes, even -4, while a CP2 negates
    // its rowStep, so -100 becomes 100 and 8 becomes -8. CP2 compression is the lowest bit of the
    // flags, hence 1 for 0x11. The huge colorCount makes the table unusable at 8 bits but not at
    // 24, where the pixels need no table.
    const GeometryCase cases[] = {
        {"AMP 8-bit, 16 entries", writers::WriteAmp(Picture(5, 3, 8, 16)), PICTURE_AMP, {5, 3, 8, 0, 16, 54, 118, 8, true}, 54},
        {"AMP 8-bit, no table", writers::WriteAmp(Picture(4, 3, 8, 0)), PICTURE_AMP, {4, 3, 8, 0, 0, 54, 54, 4, true}, 54},
        {"AMP 24-bit", Amp(3, 24), PICTURE_AMP, {3, 2, 24, 0, 0, 54, 54, 12, true}, 54},
        // 0x1FFFFFF3 entries: 54 + 4 x entries passes 2^31 - 1; the pixel offset is dataOffset's 32 bits.
        {"AMP 8-bit, dataOffset 0x80000002", With(Amp(4, 8), [](Bytes& b) { PutLe32(b, 10, 0x80000002); }),
         PICTURE_AMP, {4, 2, 8, 0, 0x1FFFFFF3, 54, static_cast<int32_t>(0x80000002u), 4, true}, 54},
        {"CMP 8-bit, 20 colours", writers::WriteCmp(Picture(5, 2, 8, 20)), PICTURE_CMP, {5, 2, 8, 0, 20, 32, 112, 8, true}, 32},
        {"CMP 16-bit with colorCount 256 skips no table", With(Cmp(3, 16), [](Bytes& b) { PutLe32(b, 8, 256); }),
         PICTURE_CMP, {3, 2, 16, 0, 256, 32, 32, 8, true}, 32},
        {"CMP 24-bit", Cmp(3, 24), PICTURE_CMP, {3, 2, 24, 0, 0, 32, 32, 12, true}, 32},
        {"CMP 8-bit of 0x1000000 colours has no usable table", With(Cmp(4, 8), [](Bytes& b) { PutLe32(b, 8, 0x1000000); }),
         PICTURE_CMP, {4, 2, 8, 0, 0x1000000, 32, 32 + 4 * 0x1000000, 4, false}, 32},
        {"CMP 24-bit of 0x1000000 colours", With(Cmp(3, 24), [](Bytes& b) { PutLe32(b, 8, 0x1000000); }),
         PICTURE_CMP, {3, 2, 24, 0, 0x1000000, 32, 32, 12, true}, 32},
        {"CMP negative width", With(Cmp(3, 8), [](Bytes& b) { PutLe16(b, 12, 0xFFFB); PutLe16(b, 16, 0xFFFC); PutLe16(b, 14, 0xFFFF); }),
         PICTURE_CMP, {-5, -1, 8, 0, 16, 32, 96, -4, true}, 32},
        {"GMP content reads as CMP", Cmp(3, 24), PICTURE_GMP, {3, 2, 24, 0, 0, 32, 32, 12, true}, 32},
        {"CP2 8-bit", Cp2(5, 8), PICTURE_CP2, {5, 2, 8, 0, 256, 32, 1056, 8, true}, 32},
        {"CP2 16-bit compressed", writers::WriteCp2(Picture(3, 2, 16), writers::PixelBlock::Compressed),
         PICTURE_CP2, {3, 2, 16, 1, 256, 32, 32, 8, true}, 32},
        {"CP2 rowStep -100", With(Cp2(3, 24), [](Bytes& b) { PutLe32(b, 16, static_cast<uint32_t>(-100)); }),
         PICTURE_CP2, {3, 2, 24, 0, 256, 32, 32, 100, true}, 32},
        {"CP2 positive rowStep", With(Cp2(3, 24), [](Bytes& b) { PutLe32(b, 16, 8); }), PICTURE_CP2, {3, 2, 24, 0, 256, 32, 32, -8, true}, 32},
        {"CP2 flags 0x11", With(Cp2(3, 24), [](Bytes& b) { PutLe32(b, 20, 0x11); }), PICTURE_CP2, {3, 2, 24, 1, 256, 32, 32, 12, true}, 32},
        {"CP2 in SZDD content reads as CP2", Cp2(5, 8), PICTURE_CP2_SZDD, {5, 2, 8, 0, 256, 32, 1056, 8, true}, 32},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The call receives no length, so the buffer must already hold the kind's whole header; in
        // the program's terms, recognition comes first.
        const PictureGeometry g = ReadPictureGeometry(c.kind, c.image.data());
        const PictureGeometry& e = c.expected;
        // Field by field and non-fatal, so that one wrong value is reported by name and the
        // remaining fields are still checked.
        EXPECT_EQ(g.width, e.width);
        EXPECT_EQ(g.height, e.height);
        EXPECT_EQ(g.bitDepth, e.bitDepth);
        EXPECT_EQ(g.compression, e.compression);
        EXPECT_EQ(g.paletteEntries, e.paletteEntries);
        EXPECT_EQ(g.paletteOffset, e.paletteOffset);
        // Compared as signed 32 bits: dataOffset 0x80000002 appears here as a negative number with
        // the same bit pattern.
        EXPECT_EQ(g.pixelOffset, e.pixelOffset);
        EXPECT_EQ(g.rowLength, e.rowLength);
        // Depends on the kind alone: 54 for an AMP and 32 for the others, where the two SZDD kinds
        // count the inner header and not the container's.
        EXPECT_EQ(HeaderSizeOf(c.kind), c.headerSize);
        EXPECT_EQ(g.tableUsable, e.tableUsable);
    }
}

}  // namespace
