// DecodePicture: from what the input stage recognized, expand an SZDD container whole, check the
// geometry against
// the bytes that exist, build the info block, fill the row source (unless the stored rows are
// all there to be converted in place) and convert the rows.
//
// A picture whose pixel data ends early shows the rows that are there and zeros after them, as
// a viewer shows the top of any cut picture. A picture is refused with RESULT_UNKNOWN_FORMAT
// before anything is allocated for the host only when it makes no bitmap at all: no whole
// header, sizes that give no rows, a colour table that is not there, rows that would overlap
// (see docs/damaged-input.md).
#include "PictureDecoding.h"

#include <cstring>

#include "ByteOrder.h"
#include "Holders.h"
#include "HostRecordLayout.h"
#include "PictureFormats.h"
#include "PictureInput.h"
#include "PictureLayout.h"
#include "PixelCodecs.h"
#include "Rounding.h"
#include "SignedLength.h"

namespace {

// Where the geometry's rows, colour table and pixels lie, checked against the content.
struct DibLayout {
    int64_t tableEntries;    // entries in the info block (8 bits: at least 256)
    int64_t copiedEntries;   // entries copied from the picture
    int64_t infoSize;
    int64_t stride;
    int64_t bitsSize;
    int64_t rowSourceSize;
    int64_t storedBytes;     // compression 0: bytes copied from the pixel block (those that exist)
    bool storedRowsWhole;    // compression 0: every row's pixels exist, to be converted in place
    int32_t streamLength;    // compression 1: the block's streamLength (0 when the block is cut off)
    int64_t streamPresent;   // compression 1: stream bytes that exist
    int32_t bytesPerPixel;   // stored
};

bool PlanDib(const PictureGeometry& g, const uint8_t* content, int64_t contentLength, DibLayout* layout) {
    // Zero or negative sizes make no bitmap (and a 0-byte block cannot be locked on Win32);
    // a negative height would also turn the DIB top-down.
    if (g.width <= 0 || g.height <= 0) return false;
    DibLayout l = {};
    l.bytesPerPixel = g.bitDepth / 8;
    const int64_t rowPixelBytes = int64_t{g.width} * l.bytesPerPixel;
    // Each stored row must hold its pixels (a CP2 row step can say anything).
    if (g.rowLength < rowPixelBytes) return false;
    l.rowSourceSize = int64_t{g.rowLength} * g.height;
    l.stride = static_cast<int64_t>(RoundUp4(static_cast<uint64_t>(g.width) * (g.bitDepth == 8 ? 1u : 3u)));
    l.bitsSize = l.stride * g.height;
    if (l.rowSourceSize > int64_t{kLargestSignedLength} || l.bitsSize > int64_t{kLargestSignedLength}) return false;
    l.infoSize = kBitmapHeaderSize;
    if (g.bitDepth == 8) {
        if (!g.tableUsable || g.paletteEntries < 0) return false;
        l.copiedEntries = g.paletteEntries;
        if (int64_t{g.paletteOffset} + int64_t{kPaletteEntrySize} * l.copiedEntries > contentLength) return false;
        // Short tables are filled out with zero entries, so that biClrUsed 0 tells the truth.
        l.tableEntries = l.copiedEntries < int64_t{kBitmapTableEntries} ? int64_t{kBitmapTableEntries} : l.copiedEntries;
        l.infoSize += int64_t{kPaletteEntrySize} * l.tableEntries;
        if (l.infoSize > int64_t{kLargestSignedLength}) return false;
    }
    // Pixel data that ends early (or is not there at all) leaves the rest of the rows zero.
    const int64_t pixelOffset = g.pixelOffset;
    if (pixelOffset < 0) return false;
    const int64_t present = pixelOffset < contentLength ? contentLength - pixelOffset : 0;
    if (g.compression == static_cast<int32_t>(kCp2Stored)) {
        l.storedBytes = l.rowSourceSize < present ? l.rowSourceSize : present;
        l.storedRowsWhole = int64_t{g.rowLength} * (g.height - 1) + rowPixelBytes <= present;
    } else if (g.compression == static_cast<int32_t>(kCp2Compressed)) {
        // A block cut inside its own 8-byte header holds no stream.
        if (present >= int64_t{kPixelBlockHeaderSize}) {
            l.streamLength = ReadLeS32(content + pixelOffset + kPixelBlockStreamLengthOffset);
            l.streamPresent = present - kPixelBlockHeaderSize;
        }
    } else {
        return false;  // no pixel block of that kind
    }
    *layout = l;
    return true;
}

void WriteBitmapHeader(uint8_t* info, const PictureGeometry& g) {
    WriteLe32(info + kBitmapSizeOffset, kBitmapHeaderSize);
    WriteLe32(info + kBitmapWidthOffset, static_cast<uint32_t>(g.width));
    WriteLe32(info + kBitmapHeightOffset, static_cast<uint32_t>(g.height));  // bottom-up
    WriteLe16(info + kBitmapPlanesOffset, 1);
    WriteLe16(info + kBitmapBitCountOffset, g.bitDepth == 8 ? 8 : 24);
    // biCompression, biSizeImage, the resolutions, biClrUsed and biClrImportant stay 0.
}

}  // namespace

Outcome DecodePicture(PictureImage& image, HLOCAL* infoBlock, HLOCAL* bitsBlock, ProgressCallback progress,
                      LONG_PTR userData) {
    // Declared in this order so that a failure releases the row source and the expanded
    // content first, then the bits block and the info block.
    LocalBlockHolder info, bits;
    PictureContent content;
    WorkBufferHolder rowSource;

    const Outcome opened = OpenPictureContent(image, &content);
    if (opened != Outcome::Done) return opened;
    // The header recognition read is the content's own: the first bytes of the image, or the
    // first bytes the stream yields, which its expanded head holds whole.
    const PictureGeometry& g = image.geometry;
    if (g.bitDepth != 8 && g.bitDepth != 16 && g.bitDepth != 24) return Outcome::NotHandled;
    DibLayout layout;
    if (!PlanDib(g, content.bytes, content.length, &layout)) return Outcome::NotRecognized;

    if (!info.Allocate(static_cast<SIZE_T>(layout.infoSize))) return Outcome::NoHostMemory;
    if (!bits.Allocate(static_cast<SIZE_T>(layout.bitsSize))) return Outcome::NoHostMemory;
    uint8_t* header = info.Lock();
    if (header == nullptr) return Outcome::CannotLock;
    WriteBitmapHeader(header, g);
    if (layout.copiedEntries > 0)
        std::memcpy(header + kBitmapHeaderSize, content.bytes + g.paletteOffset, static_cast<size_t>(kPaletteEntrySize * layout.copiedEntries));
    info.Unlock();

    // Stored rows that are all there are converted where they lie in the content: the row
    // source would only repeat them. Otherwise the row source starts as zeros (rows that are
    // missing stay zero) and takes the stored bytes or the expanded stream. One that takes a
    // stream is written whole by the expansion, zeros and all: it is not cleared first.
    const uint8_t* rowsFrom = content.bytes + g.pixelOffset;
    if (g.compression != 0 || !layout.storedRowsWhole) {
        const auto rowSourceSize = static_cast<size_t>(layout.rowSourceSize);
        const bool expanded = g.compression != 0 && layout.streamPresent > 0;
        if (expanded)
            rowSource.Reset(rowSourceSize);
        else
            rowSource.ResetZeroed(rowSourceSize);
        if (!rowSource.Allocated()) return Outcome::NoWorkMemory;
        if (g.compression == 0) {
            if (layout.storedBytes > 0)
                std::memcpy(rowSource.Get(), content.bytes + g.pixelOffset, static_cast<size_t>(layout.storedBytes));
        } else if (expanded) {
            ExpandRowSource(content.bytes + g.pixelOffset + kPixelBlockHeaderSize, layout.streamLength,
                            static_cast<uint32_t>(layout.streamPresent), rowSource.Get(),
                            static_cast<int32_t>(rowSourceSize));
        }
        rowsFrom = rowSource.Get();
    }

    uint8_t* rows = bits.Lock();
    if (rows == nullptr) return Outcome::CannotLock;
    const Outcome converted =
        ConvertRows(rowsFrom, g.width, g.height, g.rowLength, layout.bytesPerPixel, rows, progress, userData);
    if (converted != Outcome::Done) return converted;
    bits.Unlock();
    rowSource.Free();
    content.expanded.Free();
    *infoBlock = info.Release();
    *bitsBlock = bits.Release();
    return Outcome::Done;
}
