// The input stage: loading a picture file, the host's memory image, and the expansion of a
// picture stored in an SZDD container.
#include "PictureInput.h"

#include <cstring>

#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "SzddFormat.h"

namespace {

constexpr uint32_t kLargestBlock = 0x7FFFFFFF;  // sizes are signed 32-bit values

Outcome LoadPictureFile(const char* fileName, int32_t offset, PictureImage* image) {
    FileHolder file(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsOpen()) return Outcome::CannotOpen;
    // Only the low 32 bits of the size count. A negative offset names no place in the file,
    // and one at or past its end leaves nothing to read.
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (offset < 0 || static_cast<DWORD>(offset) >= size) return Outcome::CannotRead;
    const DWORD length = size - static_cast<DWORD>(offset);
    if (length > kLargestBlock) return Outcome::CannotRead;  // the loaded length is a signed 32-bit value
    SetFilePointer(file.Get(), offset, nullptr, FILE_BEGIN);
    image->loaded.Reset(length);
    if (!image->loaded.Allocated()) return Outcome::NoInputMemory;
    // A failed or short read would leave part of the block unfilled and read as picture data.
    DWORD delivered = 0;
    if (!ReadFile(file.Get(), image->loaded.Get(), length, &delivered, nullptr) || delivered != length) {
        image->loaded.Free();
        return Outcome::CannotRead;
    }
    image->bytes = image->loaded.Get();
    image->length = length;
    return Outcome::Done;
}

}  // namespace

Outcome TakePictureImage(const char* source, int32_t offsetOrLength, uint32_t flags, MemoryLength memory,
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

const uint8_t* RecognitionHead(const uint8_t* image, uint32_t length, uint8_t (&scratch)[kHostHeadLength]) {
    if (length >= kHostHeadLength) return image;
    if (length > 0) std::memcpy(scratch, image, length);
    std::memset(scratch + length, 0, kHostHeadLength - length);
    return scratch;
}

Outcome OpenPictureContent(const uint8_t* image, uint32_t length, PictureContent* content) {
    uint8_t scratch[kHostHeadLength];
    if (RecognizePicture(RecognitionHead(image, length, scratch), kHostHeadLength, &content->kind) == 0)
        return Outcome::NotRecognized;
    const uint32_t headerSize = HeaderSizeOf(content->kind);
    if (content->kind != PICTURE_GMP && content->kind != PICTURE_CP2_SZDD) {
        if (length < headerSize) return Outcome::NotRecognized;
        content->bytes = image;
        content->length = length;
        return Outcome::Done;
    }
    if (length < kSzddHeaderSize) return Outcome::NotRecognized;
    const uint32_t expandedSize = ReadLe32(image + kSzddExpandedSizeOffset);
    const uint8_t* stream = image + kSzddStreamOffset;
    const uint32_t streamBytes = length - kSzddHeaderSize;
    // Sizes are signed 32-bit values: a 32-bit process can never be given a block this large, so
    // it is refused as the failed allocation it would be, without asking the heap.
    if (expandedSize > kLargestBlock) return Outcome::NoWorkMemory;
    // The inner header must come out of the stream whole; a stream cut after it shows what it
    // still holds.
    if (expandedSize < headerSize || LzssOutputLength(stream, streamBytes, headerSize) < headerSize)
        return Outcome::NotRecognized;
    content->expanded.ResetZeroed(expandedSize);  // bytes a short stream leaves read as zero
    if (!content->expanded.Allocated()) return Outcome::NoWorkMemory;
    ExpandLzss(stream, streamBytes, content->expanded.Get(), expandedSize);
    content->bytes = content->expanded.Get();
    content->length = expandedSize;
    return Outcome::Done;
}
