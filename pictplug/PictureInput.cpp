// The input stage: loading a picture file, the host's memory image, recognition over its head,
// and the expansion of a picture stored in an SZDD container (from a file, as its pieces are read).
#include "PictureInput.h"

#include <cstring>

#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "ExpandLzssChunks.h"
#include "PictureLayout.h"
#include "SignedLength.h"
#include "SzddFormat.h"

namespace {

// Reads `length` bytes; a failed or short read would leave part of the block unfilled and read
// as picture data.
bool ReadExactly(HANDLE file, uint8_t* to, DWORD length) {
    DWORD delivered = 0;
    return ReadFile(file, to, length, &delivered, nullptr) && delivered == length;
}

Outcome LoadPictureFile(const char* fileName, int32_t offset, PictureImage* image) {
    FileHolder& file = image->file;
    file.Reset(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsOpen()) return Outcome::CannotOpen;
    // Only the low 32 bits of the size count. A negative offset names no place in the file,
    // and one at or past its end leaves nothing to read.
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (offset < 0 || static_cast<DWORD>(offset) >= size) return Outcome::CannotRead;
    const DWORD length = size - static_cast<DWORD>(offset);
    if (length > kLargestSignedLength) return Outcome::CannotRead;  // the loaded length is a signed 32-bit value
    SetFilePointer(file.Get(), offset, nullptr, FILE_BEGIN);
    // The head first: an SZDD container's stream is read on from there in pieces as it is
    // expanded; any other picture is loaded whole.
    const DWORD headLength = length < kHostHeadLength ? length : kHostHeadLength;
    if (!ReadExactly(file.Get(), image->head, headLength)) return Outcome::CannotRead;
    if (headLength >= kSzddMagicSize && IsSzddMagic(image->head)) {
        image->loaded.Reset(length < kLzssFilePiece ? length : kLzssFilePiece);
        if (!image->loaded.Allocated()) return Outcome::NoInputMemory;
        image->bytes = image->head;
        image->length = headLength;
        image->unread = length - headLength;
        return Outcome::Done;
    }
    image->loaded.Reset(length);
    if (!image->loaded.Allocated()) return Outcome::NoInputMemory;
    std::memcpy(image->loaded.Get(), image->head, headLength);
    if (length > headLength && !ReadExactly(file.Get(), image->loaded.Get() + headLength, length - headLength)) {
        image->loaded.Free();
        return Outcome::CannotRead;
    }
    file.Close();
    image->bytes = image->loaded.Get();
    image->length = length;
    return Outcome::Done;
}

Outcome ReadImage(const char* source, int32_t offsetOrLength, uint32_t flags, MemoryLength memory,
                  PictureImage* image) {
    switch (InputKindOf(flags)) {
    case INPUT_FILE:
        return LoadPictureFile(source, offsetOrLength, image);
    case INPUT_MEMORY:
        image->bytes = reinterpret_cast<const uint8_t*>(source);
        if (memory == MemoryLength::HostHead)
            image->length = kHostHeadLength;
        else
            image->length = offsetOrLength > 0 ? static_cast<uint32_t>(offsetOrLength) : 0;
        return Outcome::Done;
    default:
        return Outcome::Unsupported;
    }
}

// Recognition's view of the image: the image itself when it holds the whole 2048-byte head,
// otherwise `scratch` holding the bytes that exist followed by zeros, so that recognition can
// be told 2048 and still reads no byte past the image.
const uint8_t* RecognitionHead(const uint8_t* image, uint32_t length, uint8_t (&scratch)[kHostHeadLength]) {
    if (length >= kHostHeadLength) return image;
    if (length > 0) std::memcpy(scratch, image, length);
    std::memset(scratch + length, 0, kHostHeadLength - length);
    return scratch;
}

}  // namespace

Outcome TakePictureImage(const char* source, int32_t offsetOrLength, uint32_t flags, MemoryLength memory,
                         PictureImage* image) {
    const Outcome read = ReadImage(source, offsetOrLength, flags, memory, image);
    if (read != Outcome::Done) return read;
    uint8_t scratch[kHostHeadLength];
    const uint8_t* head = RecognitionHead(image->bytes, image->length, scratch);
    if (RecognizePicture(head, kHostHeadLength, &image->found) == 0) return Outcome::NotRecognized;
    image->geometry = ReadPictureGeometry(image->found.kind, image->found.Header(head));
    return Outcome::Done;
}

// An SZDD container's stream: the bytes at hand, then the rest of its file a piece at a time
// through the input block, each piece expanded as it comes.
Outcome ExpandContainerStream(PictureImage& picture, const uint8_t* stream, uint32_t streamAtHand, uint8_t* output,
                              uint32_t outputCapacity) {
    LzssChunks chunks;
    StartLzssChunks(&chunks, output, outputCapacity);
    ExpandLzssChunk(&chunks, stream, streamAtHand);
    uint8_t* piece = picture.loaded.Get();
    for (uint32_t left = picture.unread; left > 0;) {
        const uint32_t n = left < kLzssFilePiece ? left : kLzssFilePiece;
        if (!ReadExactly(picture.file.Get(), piece, n)) return Outcome::CannotRead;
        ExpandLzssChunk(&chunks, piece, n);
        left -= n;
    }
    FinishLzssChunks(&chunks);
    return Outcome::Done;
}

Outcome OpenPictureContent(PictureImage& picture, PictureContent* content) {
    const uint8_t* image = picture.bytes;
    const uint32_t length = picture.length;
    const uint32_t headerSize = HeaderSizeOf(picture.found.kind);
    if (!picture.found.InSzdd()) {
        if (length < headerSize) return Outcome::NotRecognized;
        content->bytes = image;
        content->length = length;
        return Outcome::Done;
    }
    // From a file only the head is at hand (length < whole only when it holds kHostHeadLength bytes).
    const uint32_t whole = length + picture.unread;
    if (whole < kSzddHeaderSize) return Outcome::NotRecognized;
    const uint32_t expandedSize = ReadLe32(image + kSzddExpandedSizeOffset);
    const uint8_t* stream = image + kSzddStreamOffset;
    const uint32_t streamAtHand = length - kSzddHeaderSize;
    // Sizes are signed 32-bit values: a 32-bit process can never be given a block this large, so
    // it is refused as the failed allocation it would be, without asking the heap.
    if (expandedSize > kLargestSignedLength) return Outcome::NoWorkMemory;
    // The inner header must come out of the stream whole; a stream cut after it shows what it
    // still holds. A head's stream bytes yield more than any header, so they answer as the whole
    // stream would.
    static_assert((kHostHeadLength - kSzddHeaderSize) * 8 / 9 >= kAmpHeaderSize && kAmpHeaderSize >= kCp2HeaderSize &&
                      kAmpHeaderSize >= kCmpHeaderSize,
                  "a head's stream yields every header");
    if (expandedSize < headerSize || LzssOutputLength(stream, streamAtHand, headerSize) < headerSize)
        return Outcome::NotRecognized;
    content->expanded.ResetZeroed(expandedSize);  // bytes a short stream leaves read as zero
    if (!content->expanded.Allocated()) return Outcome::NoWorkMemory;
    const Outcome expanded = ExpandContainerStream(picture, stream, streamAtHand, content->expanded.Get(), expandedSize);
    if (expanded != Outcome::Done) return expanded;
    content->bytes = content->expanded.Get();
    content->length = expandedSize;
    return Outcome::Done;
}
