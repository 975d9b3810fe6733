// The picture information the host asks for, and the loader that brings a picture file (from
// an offset to its end) into memory for GetPictureInfo and GetPicture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Holders.h"

// Written into the host's memory: 26 bytes, packed, little-endian, identical on both platforms
// (infoText is a 32-bit handle field there; the plug-in always writes 0).
#pragma pack(push, 1)
struct PictureInfo {
    int32_t left;        // 0
    int32_t top;         // 0
    int32_t width;
    int32_t height;
    uint16_t xDensity;   // 1
    uint16_t yDensity;   // 1
    int16_t colorDepth;  // stored depth: 8, 16 or 24
    uint32_t infoText;   // 0: no text
};
#pragma pack(pop)
static_assert(sizeof(PictureInfo) == 26, "PictureInfo is 26 bytes");
static_assert(offsetof(PictureInfo, width) == 8 && offsetof(PictureInfo, height) == 12, "PictureInfo layout");
static_assert(offsetof(PictureInfo, xDensity) == 16 && offsetof(PictureInfo, yDensity) == 18, "PictureInfo layout");
static_assert(offsetof(PictureInfo, colorDepth) == 20 && offsetof(PictureInfo, infoText) == 22, "PictureInfo layout");

// The head length recognition is always told, whatever the real size of the picture.
constexpr uint32_t kRecognitionHeadLength = 2048;

// Reads the file from *offset to its end into `block` and replaces *offset by the number of
// bytes loaded. False (block empty, *offset unchanged) when the file cannot be opened, the
// offset is negative or not before the end of the file, the block cannot be allocated, or the
// read fails or delivers fewer bytes than the file holds.
bool LoadPictureFile(const char* fileName, int32_t* offset, WorkBufferHolder& block);

// Recognition's view of a picture image of `length` real bytes: the image itself when it holds
// the whole 2048-byte head, otherwise `scratch` holding the bytes that exist followed by
// zeros, so that recognition can be told 2048 and still reads no byte past the image.
const uint8_t* RecognitionHead(const uint8_t* image, uint32_t length, uint8_t (&scratch)[kRecognitionHeadLength]);

// RESULT_OK with all eight fields written, or RESULT_UNKNOWN_FORMAT with *pictureInfo untouched.
// The caller vouches for 2048 readable bytes at head.
int32_t FillPictureInfo(PictureInfo* pictureInfo, const uint8_t* head);

// GetPictureInfo behind the export: the flag word's input kind, the file branch (loaded from
// offsetOrLength to the end) or the memory branch (offsetOrLength not read).
int32_t AnswerPictureInfo(const char* source, int32_t offsetOrLength, uint32_t flags, PictureInfo* pictureInfo);
