// DecodePicture: recognize, expand an SZDD container whole, read the geometry, check it against
// the bytes that exist, build the info block, fill the row source and convert the rows.
//
// A picture whose pixel data ends early shows the rows that are there and zeros after them, as
// a viewer shows the top of any cut picture. A picture is refused with RESULT_UNKNOWN_FORMAT
// before anything is allocated for the host only when it makes no bitmap at all: no whole
// header, sizes that give no rows, a colour table that is not there, rows that would overlap
// (see docs/damaged-input.md).
#include "PictureDecoding.h"

#include <cstring>

#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "Holders.h"
#include "PictureFormats.h"
#include "PictureInfo.h"
#include "PixelCodecs.h"
#include "SzddFormat.h"

namespace {

constexpr int64_t kBitmapHeaderSize = 40;
constexpr int64_t kDibTableEntries = 256;  // biClrUsed 0 at 8 bits: the host reads 256 entries
constexpr int64_t kAmpHeaderBytes = 54;
constexpr int64_t kCmpCp2HeaderBytes = 32;
constexpr int32_t kCmpTrueColorCount = 0x1000000;
constexpr int64_t kPixelBlockHeaderSize = 8;  // streamLength, reserved
constexpr int64_t kLargestBlock = 0x7FFFFFFF;  // sizes are signed 32-bit values

int64_t RoundUp4(int64_t v) { return (v + 3) & ~int64_t{3}; }

// Where the geometry's rows, colour table and pixels lie, checked against the content.
struct DibLayout {
    int64_t tableEntries;    // entries in the info block (8 bits: at least 256)
    int64_t copiedEntries;   // entries copied from the picture
    int64_t infoSize;
    int64_t stride;
    int64_t bitsSize;
    int64_t rowSourceSize;
    int64_t storedBytes;     // compression 0: bytes copied from the pixel block (those that exist)
    int32_t streamLength;    // compression 1: the block's streamLength (0 when the block is cut off)
    int64_t streamPresent;   // compression 1: stream bytes that exist
    int32_t bytesPerPixel;   // stored
};

bool PlanDib(PictureKind kind, const PictureGeometry& g, const uint8_t* content, int64_t contentLength,
             DibLayout* layout) {
    // Zero or negative sizes make no bitmap (and a 0-byte block cannot be locked on Win32);
    // a negative height would also turn the DIB top-down.
    if (g.width <= 0 || g.height <= 0) return false;
    DibLayout l = {};
    l.bytesPerPixel = g.bitDepth / 8;
    const int64_t rowPixelBytes = int64_t{g.width} * l.bytesPerPixel;
    // Each stored row must hold its pixels (a CP2 row step can say anything).
    if (g.rowLength < rowPixelBytes) return false;
    l.rowSourceSize = int64_t{g.rowLength} * g.height;
    l.stride = RoundUp4(int64_t{g.width} * (g.bitDepth == 8 ? 1 : 3));
    l.bitsSize = l.stride * g.height;
    if (l.rowSourceSize > kLargestBlock || l.bitsSize > kLargestBlock) return false;
    l.infoSize = kBitmapHeaderSize;
    if (g.bitDepth == 8) {
        // A CMP of 0x1000000 colours is a true-colour CMP; at 8 bits it has no usable table.
        if ((kind == PICTURE_CMP || kind == PICTURE_GMP) && g.paletteEntries == kCmpTrueColorCount) return false;
        if (g.paletteEntries < 0) return false;
        l.copiedEntries = g.paletteEntries;
        if (int64_t{g.paletteOffset} + 4 * l.copiedEntries > contentLength) return false;
        // Short tables are filled out with zero entries, so that biClrUsed 0 tells the truth.
        l.tableEntries = l.copiedEntries < kDibTableEntries ? kDibTableEntries : l.copiedEntries;
        l.infoSize += 4 * l.tableEntries;
        if (l.infoSize > kLargestBlock) return false;
    }
    // Pixel data that ends early (or is not there at all) leaves the rest of the rows zero.
    const int64_t pixelOffset = g.pixelOffset;
    if (pixelOffset < 0) return false;
    const int64_t present = pixelOffset < contentLength ? contentLength - pixelOffset : 0;
    if (g.compression == 0) {
        l.storedBytes = l.rowSourceSize < present ? l.rowSourceSize : present;
    } else if (g.compression == 1) {
        // A block cut inside its own 8-byte header holds no stream.
        if (present >= kPixelBlockHeaderSize) {
            l.streamLength = ReadLeS32(content + pixelOffset);
            l.streamPresent = present - kPixelBlockHeaderSize;
        }
    } else {
        return false;  // no pixel block of that kind
    }
    *layout = l;
    return true;
}

void WriteBitmapHeader(uint8_t* info, const PictureGeometry& g) {
    WriteLe32(info + 0, 40);                                      // biSize
    WriteLe32(info + 4, static_cast<uint32_t>(g.width));          // biWidth
    WriteLe32(info + 8, static_cast<uint32_t>(g.height));         // biHeight: bottom-up
    WriteLe16(info + 12, 1);                                      // biPlanes
    WriteLe16(info + 14, g.bitDepth == 8 ? 8 : 24);               // biBitCount
    // biCompression, biSizeImage, the resolutions, biClrUsed and biClrImportant stay 0.
}

}  // namespace

int32_t DecodePicture(const uint8_t* image, int32_t length, HLOCAL* infoBlock, HLOCAL* bitsBlock,
                      ProgressCallback progress, LONG_PTR userData) {
    // Declared in this order so that a failure releases the row source and the expanded
    // content first, then the bits block and the info block.
    LocalBlockHolder info, bits;
    WorkBufferHolder expanded, rowSource;

    const uint32_t imageLength = length > 0 ? static_cast<uint32_t>(length) : 0;
    uint8_t scratch[kRecognitionHeadLength];
    PictureKind kind = PICTURE_NONE;
    if (RecognizePicture(RecognitionHead(image, imageLength, scratch), kRecognitionHeadLength, &kind) == 0)
        return RESULT_UNKNOWN_FORMAT;

    const uint8_t* content = image;
    int64_t contentLength = imageLength;
    int64_t headerBytes = kCmpCp2HeaderBytes;
    switch (kind) {
    case PICTURE_AMP:
        headerBytes = kAmpHeaderBytes;
        break;
    case PICTURE_CMP:
    case PICTURE_CP2:
        break;
    case PICTURE_GMP:
    case PICTURE_CP2_SZDD: {
        if (imageLength < kSzddHeaderSize) return RESULT_UNKNOWN_FORMAT;
        const uint32_t expandedSize = ReadLe32(image + kSzddExpandedSizeOffset);
        const uint32_t streamBytes = imageLength - kSzddHeaderSize;
        if (expandedSize > kLargestBlock) return RESULT_UNKNOWN_FORMAT;
        // The inner header must come out of the stream whole; a stream cut after it shows what
        // it still holds.
        constexpr auto innerHeader = static_cast<uint32_t>(kCmpCp2HeaderBytes);  // a CMP or a CP2
        if (expandedSize < innerHeader ||
            LzssOutputLength(image + kSzddStreamOffset, streamBytes, innerHeader) < innerHeader)
            return RESULT_UNKNOWN_FORMAT;
        expanded.Reset(expandedSize);
        if (!expanded.Allocated()) return RESULT_NO_MEMORY;
        std::memset(expanded.Get(), 0, expandedSize);  // bytes a short stream leaves read as zero
        ExpandLzss(image + kSzddStreamOffset, streamBytes, expanded.Get(), expandedSize);
        content = expanded.Get();
        contentLength = expandedSize;
        break;
    }
    default:
        return RESULT_INTERNAL_ERROR;
    }
    if (contentLength < headerBytes) return RESULT_UNKNOWN_FORMAT;

    const PictureGeometry g = ReadPictureGeometry(kind, content);
    if (g.bitDepth != 8 && g.bitDepth != 16 && g.bitDepth != 24) return RESULT_INTERNAL_ERROR;
    DibLayout layout;
    if (!PlanDib(kind, g, content, contentLength, &layout)) return RESULT_UNKNOWN_FORMAT;

    if (!info.Allocate(static_cast<SIZE_T>(layout.infoSize))) return RESULT_NO_MEMORY;
    if (!bits.Allocate(static_cast<SIZE_T>(layout.bitsSize))) return RESULT_NO_MEMORY;
    uint8_t* header = info.Lock();
    if (header == nullptr) return RESULT_MEMORY_ERROR;
    WriteBitmapHeader(header, g);
    if (layout.copiedEntries > 0)
        std::memcpy(header + kBitmapHeaderSize, content + g.paletteOffset, static_cast<size_t>(4 * layout.copiedEntries));
    info.Unlock();

    const auto rowSourceSize = static_cast<size_t>(layout.rowSourceSize);
    rowSource.Reset(rowSourceSize);
    if (!rowSource.Allocated()) return RESULT_NO_MEMORY;
    std::memset(rowSource.Get(), 0, rowSourceSize);
    if (g.compression == 0) {
        if (layout.storedBytes > 0)
            std::memcpy(rowSource.Get(), content + g.pixelOffset, static_cast<size_t>(layout.storedBytes));
    } else if (layout.streamPresent > 0) {
        ExpandPixelStream(content + g.pixelOffset + kPixelBlockHeaderSize, layout.streamLength,
                          static_cast<uint32_t>(layout.streamPresent), rowSource.Get(),
                          static_cast<int32_t>(rowSourceSize));
    }

    uint8_t* rows = bits.Lock();
    if (rows == nullptr) return RESULT_MEMORY_ERROR;
    if (ConvertRows(rowSource.Get(), g.width, g.height, g.rowLength, layout.bytesPerPixel, rows, progress,
                    userData) != RESULT_OK)
        return RESULT_ABORTED;
    bits.Unlock();
    rowSource.Free();
    expanded.Free();
    *infoBlock = info.Release();
    *bitsBlock = bits.Release();
    return RESULT_OK;
}

int32_t AnswerPicture(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock,
                      HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData) {
    const uint32_t input = InputKindOf(flags);
    if (input == INPUT_MEMORY)
        return DecodePicture(reinterpret_cast<const uint8_t*>(source), offsetOrLength, infoBlock, bitsBlock, progress,
                             userData);
    if (input != INPUT_FILE) return RESULT_ABORTED;
    WorkBufferHolder block;
    int32_t length = offsetOrLength;
    if (!LoadPictureFile(source, &length, block)) return RESULT_ABORTED;
    return DecodePicture(block.Get(), length, infoBlock, bitsBlock, progress, userData);
}
