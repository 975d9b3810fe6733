// The picture information the host asks for: the record and how it is filled from a head.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Outcome.h"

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

// Recognizes the 2048-byte head and writes all eight fields of the host's record (Done), or
// leaves it untouched (NotRecognized). For a picture in an SZDD container the header comes from
// the expansion of the first 64 stream bytes.
Outcome DescribePicture(const uint8_t* head, PictureInfo* pictureInfo);
