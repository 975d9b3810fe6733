// Picture information and the picture-file loader.
#include "PictureInfo.h"

#include <cstring>

#include "ExpandLzss.h"
#include "HostContract.h"
#include "PictureFormats.h"
#include "SzddFormat.h"
#include "Win32Api.h"

bool LoadPictureFile(const char* fileName, int32_t* offset, WorkBufferHolder& block) {
    FileHolder file(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsOpen()) return false;
    // Only the low 32 bits of the size count. A negative offset names no place in the file,
    // and one at or past its end leaves nothing to read: both are refused like an unreadable file.
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (*offset < 0 || static_cast<DWORD>(*offset) >= size) return false;
    const DWORD length = size - static_cast<DWORD>(*offset);
    if (length > 0x7FFFFFFFu) return false;  // the loaded length is a signed 32-bit value
    SetFilePointer(file.Get(), *offset, nullptr, FILE_BEGIN);
    block.Reset(length);
    if (!block.Allocated()) return false;
    // A failed or short read would leave part of the block unfilled and read as picture data.
    DWORD delivered = 0;
    if (!ReadFile(file.Get(), block.Get(), length, &delivered, nullptr) || delivered != length) {
        block.Free();
        return false;
    }
    *offset = static_cast<int32_t>(length);
    return true;
}

const uint8_t* RecognitionHead(const uint8_t* image, uint32_t length, uint8_t (&scratch)[kRecognitionHeadLength]) {
    if (length >= kRecognitionHeadLength) return image;
    std::memcpy(scratch, image, length);
    std::memset(scratch + length, 0, kRecognitionHeadLength - length);
    return scratch;
}

int32_t FillPictureInfo(PictureInfo* pictureInfo, const uint8_t* head) {
    PictureKind kind = PICTURE_NONE;
    if (RecognizePicture(head, kRecognitionHeadLength, &kind) == 0) return RESULT_UNKNOWN_FORMAT;
    PictureGeometry geometry;
    if (kind == PICTURE_GMP || kind == PICTURE_CP2_SZDD) {
        // The expansion made during recognition is not kept; the inner header is read again.
        uint8_t expanded[kExpandedHeadSize] = {};
        ExpandLzss(head + kSzddStreamOffset, kExpandedHeadSize, expanded, kExpandedHeadSize);
        geometry = ReadPictureGeometry(kind, expanded);
    } else {
        geometry = ReadPictureGeometry(kind, head);
    }
    PictureInfo info;
    info.left = 0;
    info.top = 0;
    info.width = geometry.width;
    info.height = geometry.height;
    info.xDensity = 1;
    info.yDensity = 1;
    info.colorDepth = static_cast<int16_t>(geometry.bitDepth);
    info.infoText = 0;
    std::memcpy(pictureInfo, &info, sizeof info);  // the host's record may sit at any address
    return RESULT_OK;
}

int32_t AnswerPictureInfo(const char* source, int32_t offsetOrLength, uint32_t flags, PictureInfo* pictureInfo) {
    const uint32_t input = InputKindOf(flags);
    if (input == INPUT_MEMORY) return FillPictureInfo(pictureInfo, reinterpret_cast<const uint8_t*>(source));
    if (input != INPUT_FILE) return RESULT_ABORTED;
    WorkBufferHolder block;
    int32_t length = offsetOrLength;
    if (!LoadPictureFile(source, &length, block)) return RESULT_ABORTED;
    uint8_t scratch[kRecognitionHeadLength];
    return FillPictureInfo(pictureInfo, RecognitionHead(block.Get(), static_cast<uint32_t>(length), scratch));
}
