// GetPicture and GetPictureInfo, the exports linked into the test, over the stand-in (native only): every
// failure row through fault injection (code, nothing leaked, the host's variables untouched),
// the choices for damaged pictures, and an independent decoder (PIL) reading the DIBs back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ExpandLzssChunks.h"
#include "ExpectedDib.h"
#include "PictPlugExports.h"
#include "PictureInfo.h"
#include "PictureWriter.h"
#include "StandInControl.h"
#include "TestSupport.h"

namespace {

using standin::Fault;
using testsupport::Bytes;
using testsupport::kUntouchedHandle;
using writers::PixelBlock;
using writers::PutLe32;
using writers::StoredPicture;

// The fourth argument mixes width and depth, so Pattern(5, 3, 8) passes 5 * 131 + 8 = 663. Equal
// arguments give equal calls, which is why a test can build the stored and the compressed form of
// one picture from two separate calls.
StoredPicture Pattern(int32_t width, int32_t height, int32_t depth, int32_t entries = 256) {
    return writers::PatternPicture(width, height, depth, static_cast<uint32_t>(width * 131 + depth), entries);
}

Bytes Gmp(const Bytes& cmp) { return writers::WriteSzdd(cmp); }

// A GMP whose stream stops after 17 bytes. Recognition, told 2048 bytes of a short image,
// sees zero padding expand into byte 17 (rowBytes 0x0404 fits width 1025); the stream itself
// yields only 17 bytes of the 32-byte inner header, so decoding refuses it before it could
// read a depth that fits nothing.
Bytes GmpWithInnerHeaderCut() {
    Bytes cmp(17, 0);
    // Four bytes are copied, so the terminating zero of the literal lands in byte 3.
    std::memcpy(cmp.data(), "CMP", 4);
    writers::PutLe16(cmp, 12, 1025);
    writers::PutLe16(cmp, 14, 1);
    // Byte 16 is the low byte of rowBytes and the last one the stream supplies. Width 1025 rounded
    // up to a multiple of 4 is 1028, or 0x0404, so the low byte 4 is the half that is really
    // there.
    cmp[16] = 4;
    Bytes gmp = writers::WriteSzdd(cmp, writers::SzddEncoding::Literals);
    // Offset 10 of the SZDD header holds the expanded size. Raising it to 32 promises a whole
    // inner header while the stream still yields 17 bytes, and that gap is what the row using this
    // image depends on.
    PutLe32(gmp, 10, 32);
    return gmp;
}

// Returning 1 asks GetPicture to stop, 0 lets it go on. The row to stop at travels in userData, so
// one function serves all rows. Rows count from 0: for a picture of height 3, stopAt 2 is the last
// row, while -2 waits for the call where num equals denom.
int32_t WINAPI StopAtCall(int32_t num, int32_t denom, LONG_PTR userData) {
    const auto stopAt = static_cast<int32_t>(userData);
    return (stopAt == -2 ? num == denom : num == stopAt) ? 1 : 0;
}

// Picks only what is passed as the source, the image bytes or a path. The flags are a separate
// column, so a row can pair a good picture with an input kind that must be refused.
enum class Input { Memory, File };

// One call of GetPicture and the code it must answer. Rows without a fault put Fault::Count beside
// nth 0, and the loop then arms nothing. For memory input the offset column is unused, because the
// length passed is the size of the image.
struct FailureRow {
    const char* what;
    Input input;
    Bytes image;
    // The rows use 1 for memory and 0 for a file; 2 and 7 are there to be refused.
    uint32_t flags;
    Fault fault;
    int nth;          // 0: no fault
    int32_t offset;   // file input
    int32_t stopAt;   // progress: -1 never, -2 the final call, else the row
    int32_t expected;
};

TEST(GetPicture, EveryFailureRow) {
    // A row of five 8-bit pixels takes 8 bytes with its padding, and the three rows are numbered 0
    // to 2, which is where the stopAt value of the last-row case comes from.
    const Bytes cp2 = writers::WriteCp2(Pattern(5, 3, 8));
    // Stored rows that are all there are converted in place; these still take a row source.
    const Bytes cp2z = writers::WriteCp2(Pattern(5, 3, 8), PixelBlock::Compressed);
    // The 4 bytes taken off are the 3 of padding and one pixel, so the last row is really
    // incomplete.
    const Bytes cp2Cut(cp2.begin(), cp2.end() - 4);  // into the last row's pixels, past its 3 padding bytes
    const Bytes gmp = Gmp(writers::WriteCmp(Pattern(7, 2, 24)));
    // Compressed rows inside an SZDD container need two working buffers: the first for the
    // expanded content, the second for the row source. That is why this image is used with nth 2,
    // where cp2z from memory fails at nth 1.
    const Bytes gmpz = Gmp(writers::WriteCp2(Pattern(7, 2, 24), PixelBlock::Compressed));
    const Bytes junk(100, 0x33);
    const std::string missing = testsupport::TempPath("no-such-picture.bmp");
    // The nth values count calls of one kind, so they pin the order in which GetPicture takes
    // things: the loaded file or expanded content before the row source, and the info block before
    // the bits block for both allocating and locking. Changing that order in the decoder moves
    // these numbers, and the expected codes with them.
    const FailureRow rows[] = {
        {"input kind 2", Input::Memory, cp2, 2, Fault::Count, 0, 0, -1, RESULT_ABORTED},
        {"input kind 7", Input::File, cp2, 7, Fault::Count, 0, 0, -1, RESULT_ABORTED},
        {"file cannot be opened", Input::File, cp2, 0, Fault::CreateFile, 1, 0, -1, RESULT_ABORTED},
        {"no memory for the loaded file", Input::File, cp2, 0, Fault::WorkBuffer, 1, 0, -1, RESULT_ABORTED},
        {"the file read fails", Input::File, cp2, 0, Fault::ReadFile, 1, 0, -1, RESULT_ABORTED},
        {"negative offset", Input::File, cp2, 0, Fault::Count, 0, -1, -1, RESULT_ABORTED},
        {"offset at the end of the file", Input::File, cp2, 0, Fault::Count, 0, static_cast<int32_t>(cp2.size()), -1, RESULT_ABORTED},
        {"offset past the end of the file", Input::File, cp2, 0, Fault::Count, 0, 1 << 20, -1, RESULT_ABORTED},
        {"not recognized (memory)", Input::Memory, junk, 1, Fault::Count, 0, 0, -1, RESULT_UNKNOWN_FORMAT},
        {"not recognized (file)", Input::File, junk, 0, Fault::Count, 0, 0, -1, RESULT_UNKNOWN_FORMAT},
        {"no memory for the expanded content", Input::Memory, gmp, 1, Fault::WorkBuffer, 1, 0, -1, RESULT_NO_MEMORY},
        {"inner header not there whole", Input::Memory, GmpWithInnerHeaderCut(), 1, Fault::Count, 0, 0, -1, RESULT_UNKNOWN_FORMAT},
        {"info block not allocated", Input::Memory, gmp, 1, Fault::LocalAlloc, 1, 0, -1, RESULT_NO_MEMORY},
        {"bits block not allocated", Input::Memory, gmp, 1, Fault::LocalAlloc, 2, 0, -1, RESULT_NO_MEMORY},
        {"info block cannot be locked", Input::Memory, gmp, 1, Fault::LocalLock, 1, 0, -1, RESULT_MEMORY_ERROR},
        {"no memory for the row source", Input::Memory, cp2z, 1, Fault::WorkBuffer, 1, 0, -1, RESULT_NO_MEMORY},
        {"no memory for the row source (rows cut short)", Input::Memory, cp2Cut, 1, Fault::WorkBuffer, 1, 0, -1, RESULT_NO_MEMORY},
        {"no memory for the row source (SZDD)", Input::Memory, gmpz, 1, Fault::WorkBuffer, 2, 0, -1, RESULT_NO_MEMORY},
        {"no memory for the row source (file)", Input::File, cp2z, 0, Fault::WorkBuffer, 2, 0, -1, RESULT_NO_MEMORY},
        {"bits block cannot be locked", Input::Memory, gmp, 1, Fault::LocalLock, 2, 0, -1, RESULT_MEMORY_ERROR},
        {"host stops at the first row", Input::Memory, gmp, 1, Fault::Count, 0, 0, 0, RESULT_ABORTED},
        {"host stops at the last row", Input::Memory, cp2, 1, Fault::Count, 0, 0, 2, RESULT_ABORTED},
        {"host stops at the final call", Input::Memory, gmp, 1, Fault::Count, 0, 0, -2, RESULT_ABORTED},
        {"host stops (file)", Input::File, gmp, 0, Fault::Count, 0, 0, 1, RESULT_ABORTED},
    };
    int fileNumber = 0;
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a file name of its own, so no row can read what an earlier one left
        // behind. Memory rows write a file too, but do not use it.
        std::string path = testsupport::TempPath("failure-" + std::to_string(fileNumber++) + ".bmp");
        testsupport::WriteBytes(path, row.image);
        // For the open failure the path is swapped for one this test does not write, so the file
        // is absent as well as the open being made to fail.
        if (row.fault == Fault::CreateFile) path = missing;
        // The snapshot is taken after the picture file is written and before the fault is armed,
        // so that the difference checked at the end covers the call alone.
        const auto before = testsupport::CurrentResources();
        if (row.nth > 0) standin::FailNth(row.fault, row.nth);
        // Both variables start at a marker value. A failing path that stored some other value in
        // either of them, even for a block it freed again, shows up in the comparisons below.
        HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
        // The second argument changes its meaning with the input: the length of the image for
        // memory, the start offset for a file. With stopAt -1 no callback is passed at all, so
        // these rows also cover a null progress function.
        const int32_t result =
            row.input == Input::Memory
                ? GetPicture(reinterpret_cast<const char*>(row.image.data()), static_cast<int32_t>(row.image.size()),
                                row.flags, &info, &bits, row.stopAt == -1 ? nullptr : StopAtCall, row.stopAt)
                : GetPicture(path.c_str(), row.offset, row.flags, &info, &bits,
                                row.stopAt == -1 ? nullptr : StopAtCall, row.stopAt);
        // Cleared before the checks, so that a fault the call never reached cannot strike in the
        // checks or in the next row.
        standin::ClearFaults();
        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(info, kUntouchedHandle);
        EXPECT_EQ(bits, kUntouchedHandle);
        EXPECT_NOTHING_LEAKED(before);
    }
}

// Stored rows that are all there need no working buffer from memory, and only the loaded file
// from a file: a refused second buffer changes nothing, and the bits are those of the rows.
TEST(GetPicture, StoredRowsAreConvertedInPlace) {
    for (const int32_t depth : {8, 16, 24}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const StoredPicture p = Pattern(7, 5, depth);
        const Bytes cp2 = writers::WriteCp2(p);
        const std::string path = testsupport::TempPath("stored-in-place.cp2");
        testsupport::WriteBytes(path, cp2);
        HLOCAL infoMemory = nullptr, bitsMemory = nullptr, infoFile = nullptr, bitsFile = nullptr;
        // Refusing the very first working buffer must not matter here, because the rows are read
        // straight from the caller's memory.
        standin::FailNth(Fault::WorkBuffer, 1);
        EXPECT_EQ(GetPicture(reinterpret_cast<const char*>(cp2.data()), static_cast<int32_t>(cp2.size()), 1, &infoMemory,
                             &bitsMemory, nullptr, 0),
                  RESULT_OK);
        // From a file the first buffer holds the loaded file and has to be granted, so the refusal
        // moves to the second.
        standin::FailNth(Fault::WorkBuffer, 2);
        EXPECT_EQ(GetPicture(path.c_str(), 0, 0, &infoFile, &bitsFile, nullptr, 0), RESULT_OK);
        standin::ClearFaults();
        ASSERT_NE(bitsMemory, nullptr);
        ASSERT_NE(bitsFile, nullptr);
        // Rows are padded to a multiple of 4 bytes. At width 7, 8-bit rows take 7 bytes and round
        // up to 8; 16-bit and 24-bit rows both take 7 * 3 = 21 and round up to 24, since 16-bit
        // pixels come out as three bytes each.
        const size_t stride = (static_cast<size_t>(p.width) * (depth == 8 ? 1 : 3) + 3) & ~size_t{3};
        ASSERT_EQ(LocalSize(bitsMemory), stride * static_cast<size_t>(p.height));
        ASSERT_EQ(LocalSize(bitsFile), LocalSize(bitsMemory));
        const auto* a = static_cast<const uint8_t*>(LocalLock(bitsMemory));
        const auto* b = static_cast<const uint8_t*>(LocalLock(bitsFile));
        // The two routes must agree to the last byte, row padding included.
        EXPECT_EQ(std::memcmp(a, b, LocalSize(bitsMemory)), 0);
        if (depth == 24) {  // 24-bit rows are the stored bytes as they are
            // The stored rows are stepped by rowLength and the bitmap's by stride. Only the 21
            // pixel bytes of each row are compared, so what the padding holds is left open here.
            for (int32_t r = 0; r < p.height; ++r)
                EXPECT_EQ(std::memcmp(a + static_cast<size_t>(r) * stride, &p.rows[static_cast<size_t>(r * p.rowLength)],
                                      static_cast<size_t>(p.width) * 3),
                          0)
                    << "row " << r;
        }
        LocalUnlock(bitsMemory);
        LocalUnlock(bitsFile);
        for (HLOCAL h : {infoMemory, bitsMemory, infoFile, bitsFile}) LocalFree(h);
    }
}

// A load that fails must give the same code here as it does in GetPicture, so callers can treat
// both exports alike. There are no rows for host blocks or progress, as this call takes neither
// handles nor a callback.
TEST(GetPictureInfo, EveryFailureRow) {
    const Bytes cmp = writers::WriteCmp(Pattern(3, 2, 24));
    const struct {
        const char* what;
        Input input;
        Bytes image;
        uint32_t flags;
        Fault fault;
        int nth;
        int32_t offset;
        int32_t expected;
    } rows[] = {
        {"input kind 2", Input::File, cmp, 2, Fault::Count, 0, 0, RESULT_ABORTED},
        {"file cannot be opened", Input::File, cmp, 0, Fault::CreateFile, 1, 0, RESULT_ABORTED},
        {"no memory for the loaded file", Input::File, cmp, 0, Fault::WorkBuffer, 1, 0, RESULT_ABORTED},
        {"the file read fails", Input::File, cmp, 0, Fault::ReadFile, 1, 0, RESULT_ABORTED},
        {"negative offset", Input::File, cmp, 0, Fault::Count, 0, -4, RESULT_ABORTED},
        {"offset at the end", Input::File, cmp, 0, Fault::Count, 0, static_cast<int32_t>(cmp.size()), RESULT_ABORTED},
        {"not recognized (file)", Input::File, Bytes(3000, 0x44), 0, Fault::Count, 0, 0, RESULT_UNKNOWN_FORMAT},
        {"not recognized (memory)", Input::Memory, Bytes(3000, 0x44), 1, Fault::Count, 0, 0, RESULT_UNKNOWN_FORMAT},
    };
    int fileNumber = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = testsupport::TempPath("info-failure-" + std::to_string(fileNumber++) + ".bmp");
        testsupport::WriteBytes(path, row.image);
        const auto before = testsupport::CurrentResources();
        if (row.nth > 0) standin::FailNth(row.fault, row.nth);
        PictureInfo info;
        // Filling the structure with 0xA5 plays the part of the marker handles: it makes a partial
        // write visible.
        std::memset(&info, 0xA5, sizeof info);
        const int32_t result = GetPictureInfo(
            row.input == Input::Memory ? reinterpret_cast<const char*>(row.image.data()) : path.c_str(), row.offset,
            row.flags, &info);
        standin::ClearFaults();
        EXPECT_EQ(result, row.expected);
        // The first 26 bytes must all still hold the fill. They are compared as hex text so that a
        // mismatch prints in readable form.
        EXPECT_EQ(testsupport::ToHex(Bytes(reinterpret_cast<uint8_t*>(&info), reinterpret_cast<uint8_t*>(&info) + 26)),
                  testsupport::ToHex(Bytes(26, 0xA5)));
        EXPECT_NOTHING_LEAKED(before);
    }
}

// The blocks are copied into these vectors, so a test can go on comparing them after the handles
// are freed. Both stay empty unless result is RESULT_OK, and a test should check that first.
struct Decoded {
    int32_t result = -100;
    Bytes info, bits;
};

// Stands for "use the real size". It has to be a value no row wants to pass as a length, and 0 and
// -5 are both lengths under test.
constexpr int32_t kWholeImage = INT32_MIN;

// GetPicture as a host calls it, with `fault` armed (nth 0: none): the blocks' bytes on success,
// the host's variables untouched otherwise, and nothing leaked either way.
Decoded DecodeThrough(const char* source, int32_t offsetOrLength, uint32_t flags, Fault fault = Fault::Count, int nth = 0) {
    Decoded d;
    HLOCAL info = kUntouchedHandle, bits = kUntouchedHandle;
    const auto before = testsupport::CurrentResources();
    if (nth > 0) standin::FailNth(fault, nth);
    d.result = GetPicture(source, offsetOrLength, flags, &info, &bits, nullptr, 0);
    standin::ClearFaults();
    if (d.result == RESULT_OK) {
        // Copy first, then free: the blocks belong to the caller after a success, and they must be
        // gone before the leak check below compares resources.
        d.info = testsupport::BlockBytes(info);
        d.bits = testsupport::BlockBytes(bits);
        LocalFree(info);
        LocalFree(bits);
    } else {
        EXPECT_EQ(info, kUntouchedHandle);
        EXPECT_EQ(bits, kUntouchedHandle);
    }
    EXPECT_NOTHING_LEAKED(before);
    return d;
}

// The length can be given apart from the image, so that a test can tell GetPicture something other
// than the true size.
Decoded DecodeMemory(const Bytes& image, int32_t length = kWholeImage) {
    return DecodeThrough(reinterpret_cast<const char*>(image.data()),
                         length == kWholeImage ? static_cast<int32_t>(image.size()) : length, INPUT_MEMORY);
}

// A picture in an SZDD container from a file is read in pieces as it is expanded: the bitmap of
// the whole image in memory, every byte of the file's tail read, GetPictureInfo reading the head
// alone, and a read that fails anywhere in the stream, or either block refused, answering what
// the read of the whole file into one block answered.
TEST(GetPicture, SzddFileIsReadInPieces) {
    // 400 * 250 * 3 is 300000 bytes of pixels, and literal encoding adds a flag byte to every 8,
    // so the stream passes 337500 bytes and cannot shrink below several pieces.
    const Bytes gmp = writers::WriteSzdd(writers::WriteCp2(Pattern(400, 250, 24)), writers::SzddEncoding::Literals);
    // The head is read on its own, so only the rest is split, rounded up: a rest of two full
    // pieces and one byte gives 3.
    const uint32_t pieces = static_cast<uint32_t>((gmp.size() - kHostHeadLength + kLzssFilePiece - 1) / kLzssFilePiece);
    // At least three pieces give the loop below a first, a middle and a last read to fail.
    ASSERT_GE(pieces, 3u);
    // Filler in front of the container shows that reading starts at the offset. If any of it were
    // read too, the byte count below would exceed gmp.size().
    const int32_t offset = 777;
    const std::string path = testsupport::TempPath("pieces.gmp");
    testsupport::WriteBytes(path, testsupport::Concat({Bytes(offset, 0x11), gmp}));
    const Decoded whole = DecodeMemory(gmp);
    ASSERT_EQ(whole.result, RESULT_OK);

    auto decodeFile = [&](Fault fault, int nth) { return DecodeThrough(path.c_str(), offset, INPUT_FILE, fault, nth); };
    // Writing the file and decoding from memory come earlier, so the counters restart here to
    // cover this one call.
    standin::ResetCounters();
    const Decoded fromFile = decodeFile(Fault::Count, 0);
    ASSERT_EQ(fromFile.result, RESULT_OK);
    EXPECT_EQ(fromFile.info, whole.info);
    EXPECT_EQ(fromFile.bits, whole.bits);
    EXPECT_EQ(standin::FileBytesRead(), gmp.size());
    EXPECT_EQ(standin::CallCount(Fault::ReadFile), static_cast<int>(1 + pieces));  // the head, then the pieces
    // Read 1 is the head and the others are the pieces. DecodeThrough also checks after each
    // failure that the handles are untouched and nothing is leaked, however far the expansion had
    // come.
    for (int nth = 1; nth <= static_cast<int>(1 + pieces); ++nth) {
        SCOPED_TRACE("read " + std::to_string(nth) + " fails");
        EXPECT_EQ(decodeFile(Fault::ReadFile, nth).result, RESULT_ABORTED);
    }
    // The two buffers answer with different codes: the one for reading counts as a failed load,
    // the one for content as lack of memory. Swapping their order would swap the codes.
    EXPECT_EQ(decodeFile(Fault::WorkBuffer, 1).result, RESULT_ABORTED);    // the block the pieces are read into
    EXPECT_EQ(decodeFile(Fault::WorkBuffer, 2).result, RESULT_NO_MEMORY);  // the expanded content

    PictureInfo info = {};
    standin::ResetCounters();
    ASSERT_EQ(GetPictureInfo(path.c_str(), offset, INPUT_FILE, &info), RESULT_OK);
    EXPECT_EQ(standin::FileBytesRead(), kHostHeadLength);
    EXPECT_EQ(info.width, 400);
    standin::FailNth(Fault::WorkBuffer, 1);
    EXPECT_EQ(GetPictureInfo(path.c_str(), offset, INPUT_FILE, &info), RESULT_ABORTED);
    standin::ClearFaults();
}

// The bytes are taken by value, so each row alters its own copy and the shared pictures stay
// intact for the rows after it.
Bytes With(Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
}

// Damaged pictures are refused before anything is allocated for the host, or shown as far as
// their data goes (what they show: PictPlug.PicturesWhoseDataEndsEarly); no read passes the
// image (the ASan build checks that: images are exact).
TEST(DecodePicture, DamagedPictures) {
    const StoredPicture p8 = Pattern(5, 3, 8), p16 = Pattern(6, 4, 16), p24 = Pattern(3, 2, 24);
    const Bytes cp2 = writers::WriteCp2(p8);
    const Bytes cp2z = writers::WriteCp2(p16, PixelBlock::Compressed);
    const Bytes cmp = writers::WriteCmp(p24);
    // Cut after 14 + 20 bytes, this keeps the 14-byte SZDD header, two full groups of 9 and 2
    // bytes of a third: 8 + 8 + 1 = 17 content bytes, too few for the 32-byte inner header.
    const Bytes literalGmp = writers::WriteSzdd(cmp, writers::SzddEncoding::Literals);  // 8 bytes for 9 stream bytes
    // The expected codes follow one line: a header that contradicts itself, or a header or colour
    // table that is not there whole, is refused, while pixel data that merely ends early still
    // gives RESULT_OK. Patched values are often negative numbers in disguise, such as 0xFFFE,
    // which is -2 in a signed 16-bit height.
    const struct {
        const char* what;
        Bytes image;
        int32_t expected;
        int32_t length = kWholeImage;  // the memory length GetPicture is told
    } rows[] = {
        {"zero width", writers::WriteCp2(Pattern(0, 3, 24)), RESULT_UNKNOWN_FORMAT},
        {"zero height", writers::WriteCp2(Pattern(4, 0, 24)), RESULT_UNKNOWN_FORMAT},
        {"negative CMP height", With(cmp, [](Bytes& b) { writers::PutLe16(b, 14, 0xFFFE); }), RESULT_UNKNOWN_FORMAT},
        {"negative AMP width", With(writers::WriteAmp(p24), [](Bytes& b) { PutLe32(b, 18, 0xFFFFFFFD); }), RESULT_UNKNOWN_FORMAT},
        {"huge AMP width wrapping its row length", With(writers::WriteAmp(p24), [](Bytes& b) { PutLe32(b, 18, 0x40000000); }), RESULT_UNKNOWN_FORMAT},
        {"CP2 row step shorter than the pixels", With(cp2, [](Bytes& b) { PutLe32(b, 16, static_cast<uint32_t>(-4)); }), RESULT_UNKNOWN_FORMAT},
        {"CP2 positive row step", With(cp2, [](Bytes& b) { PutLe32(b, 16, 8); }), RESULT_UNKNOWN_FORMAT},
        {"CP2 rows far apart, past the data", With(cp2, [](Bytes& b) { PutLe32(b, 16, static_cast<uint32_t>(-1000000)); }), RESULT_OK},
        {"8-bit CMP of 0x1000000 colours", With(writers::WriteCmp(p8), [](Bytes& b) { PutLe32(b, 8, 0x1000000); }), RESULT_UNKNOWN_FORMAT},
        {"colour table cut off", Bytes(cp2.begin(), cp2.begin() + 500), RESULT_UNKNOWN_FORMAT},
        {"AMP colour table past the data", With(writers::WriteAmp(p8), [](Bytes& b) { PutLe32(b, 10, 54 + 4 * 100000); }), RESULT_UNKNOWN_FORMAT},
        {"stored rows cut into the last row's pixels", Bytes(cp2.begin(), cp2.end() - 4), RESULT_OK},
        {"more rows than the data holds", With(cp2, [](Bytes& b) { PutLe32(b, 8, 30000); }), RESULT_OK},
        {"compressed rows the stream could never fill", With(cp2z, [](Bytes& b) { PutLe32(b, 8, 1 << 20); }), RESULT_OK},
        {"compressed block header cut off", Bytes(cp2z.begin(), cp2z.begin() + 36), RESULT_OK},
        {"SZDD claiming more than its stream can hold", With(Gmp(cmp), [](Bytes& b) { PutLe32(b, 10, 1 << 24); }), RESULT_OK},
        {"SZDD content shorter than a header", With(Gmp(cmp), [](Bytes& b) { PutLe32(b, 10, 20); }), RESULT_UNKNOWN_FORMAT},
        // No 32-bit process can be given a block past the signed 32-bit range: the allocation's answer.
        {"SZDD expandedSize above the largest block", With(Gmp(cmp), [](Bytes& b) { PutLe32(b, 10, 0x80000000); }), RESULT_NO_MEMORY},
        {"SZDD stream cut inside the inner header", Bytes(literalGmp.begin(), literalGmp.begin() + 14 + 20), RESULT_UNKNOWN_FORMAT},
        {"memory image shorter than its header", Bytes(cmp.begin(), cmp.begin() + 20), RESULT_UNKNOWN_FORMAT},
        {"only the last row's padding missing", Bytes(cp2.begin(), cp2.end() - 3), RESULT_OK},
        {"stream longer than the data", With(cp2z, [](Bytes& b) { PutLe32(b, 32, 0x7FFFFFFF); }), RESULT_OK},
        {"negative memory length", cp2, RESULT_UNKNOWN_FORMAT, -5},
        {"zero memory length", cp2, RESULT_UNKNOWN_FORMAT, 0},
    };
    // Only the code is compared here; DecodeMemory itself checks the untouched handles and the
    // leaks for each row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DecodeMemory(row.image, row.length).result, row.expected);
    }
}

// Tables of fewer than 256 entries are filled out to 256, so that biClrUsed 0 is true.
TEST(DecodePicture, ShortColourTablesAreFilledOut) {
    // The counts cover an empty table, a short one, one entry too few and a full one.
    for (int32_t entries : {0, 3, 255, 256}) {
        SCOPED_TRACE(std::to_string(entries) + " entries");
        const StoredPicture p = Pattern(5, 2, 8, entries);
        for (const Bytes& image : {writers::WriteAmp(p), writers::WriteCmp(p)}) {
            const Decoded d = DecodeMemory(image);
            ASSERT_EQ(d.result, RESULT_OK);
            // 40 bytes of BITMAPINFOHEADER and 256 entries of 4 bytes make 1064, whatever number
            // of entries the picture stored.
            EXPECT_EQ(d.info.size(), 1064u);
            EXPECT_EQ(d.info, expected::InfoBlock(p));
            EXPECT_EQ(d.bits, expected::BitsBlock(p));
        }
    }
}

// GetPictureInfo's answer for memory input does not depend on offsetOrLength, and a short
// file tail is recognized from a zero-padded copy, never read past.
TEST(GetPictureInfo, MemoryLengthAndShortTails) {
    const Bytes gmp = Gmp(writers::WriteCmp(Pattern(9, 4, 16)));
    // GetPicture refuses a memory length of 0 or below; GetPictureInfo must answer the same for
    // all of these values, even for one far beyond the image.
    for (int32_t length : {0, -1, 5, 1 << 30}) {
        PictureInfo info = {};
        ASSERT_EQ(GetPictureInfo(reinterpret_cast<const char*>(gmp.data()), length, INPUT_MEMORY, &info), RESULT_OK);
        EXPECT_EQ(info.width, 9);
        EXPECT_EQ(info.colorDepth, 16);
    }
    const std::string path = testsupport::TempPath("short-tail.gmp");
    testsupport::WriteBytes(path, testsupport::Concat({Bytes(1000, 0x11), gmp}));
    PictureInfo info = {};
    ASSERT_EQ(GetPictureInfo(path.c_str(), 1000, INPUT_FILE, &info), RESULT_OK);
    EXPECT_EQ(info.height, 4);
}

// An independent decoder reads the info and bits blocks, wrapped into a BMP file, as the
// picture the test encoded.
std::string PythonWithPil() {
    // The fixed path is a second chance for when the python3 found first lacks PIL. A candidate
    // counts only if the import exits with 0, and an empty result tells the caller that none did.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(python) + " -c 'import PIL' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return python;
    }
    return {};
}

TEST(DecodePicture, IndependentBmpDecoderAgrees) {
    const std::string python = PythonWithPil();
    if (python.empty()) GTEST_SKIP() << "no python3 with PIL (python3-pil): independent check skipped";
    const struct {
        const char* what;
        StoredPicture picture;
        // WriteCp2 has a defaulted second parameter, and a function pointer does not carry
        // defaults, so the one-argument form needs a lambda.
        std::function<Bytes(const StoredPicture&)> write;
    } cases[] = {
        {"AMP 8", Pattern(13, 5, 8, 200), writers::WriteAmp},
        {"AMP 24", Pattern(7, 6, 24), writers::WriteAmp},
        {"CMP 8", Pattern(9, 4, 8, 40), [](const StoredPicture& p) { return writers::WriteCmp(p); }},
        {"CMP 16", Pattern(6, 3, 16), [](const StoredPicture& p) { return writers::WriteCmp(p); }},
        {"CMP 24", Pattern(5, 5, 24), [](const StoredPicture& p) { return writers::WriteCmp(p); }},
        {"CP2 8 stored", Pattern(11, 3, 8), [](const StoredPicture& p) { return writers::WriteCp2(p); }},
        {"CP2 16 compressed", Pattern(10, 7, 16), [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); }},
        {"CP2 24 compressed", Pattern(6, 4, 24), [](const StoredPicture& p) { return writers::WriteCp2(p, PixelBlock::Compressed); }},
        {"GMP 8", Pattern(12, 3, 8, 100), [](const StoredPicture& p) { return Gmp(writers::WriteCmp(p)); }},
        {"CP2 in SZDD 16", Pattern(5, 2, 16), [](const StoredPicture& p) { return Gmp(writers::WriteCp2(p)); }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeMemory(c.write(c.picture));
        ASSERT_EQ(d.result, RESULT_OK);
        // A BMP file is a 14-byte header followed by exactly what GetPicture returns, the info
        // block and then the bits. Only the file size at offset 2 and the start of the pixels at
        // offset 10 need filling in; for an 8-bit picture the latter is 14 + 1064 = 1078.
        Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        PutLe32(bmp, 2, static_cast<uint32_t>(14 + d.info.size() + d.bits.size()));
        PutLe32(bmp, 10, static_cast<uint32_t>(14 + d.info.size()));
        const std::string path = testsupport::TempPath("pil-" + std::to_string(number++) + ".bmp");
        testsupport::WriteBytes(path, testsupport::Concat({bmp, d.info, d.bits}));
        // Converting to RGB brings palette and true-colour pictures into one form, and hex keeps
        // the output plain text on its way through the pipe.
        const std::string command = python +
                                    " -c 'import sys; from PIL import Image; "
                                    "sys.stdout.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes().hex())' " +
                                    path;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string hex;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) hex.append(buffer, got);
        // The loop above has read to the end of the output, so the child can finish. A nonzero
        // status means that the decoder rejected the file, which is reported apart from wrong
        // pixels.
        EXPECT_EQ(pclose(pipe), 0);
        std::string want;
        // Two digits and the terminating zero that snprintf writes.
        char two[3];
        // PIL delivers the top row first, so the expected bytes are taken in that order too, and a
        // bitmap stored upside down would fail here.
        for (uint8_t b : expected::TopDownRgb(c.picture)) {
            std::snprintf(two, sizeof two, "%02x", b);
            want += two;
        }
        EXPECT_EQ(hex, want);
    }
}

}  // namespace
