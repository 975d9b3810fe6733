// The records the plug-ins write into the host's memory, as packed structs over the byte layouts
// of HostRecordLayout.h: identical on every platform, never read back from file bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostRecordLayout.h"

#pragma pack(push, 1)
// One archive entry.
struct FileInfo {
    char method[kFileInfoMethodSize];  // "CLA/CPA" and a NUL for every entry
    uint32_t position;                 // (slot + 1) * 32: the archive offset of the entry's slot
    uint32_t compressedSize;           // the slot's size (entries are stored)
    uint32_t fileSize;                 // the slot's size
    int32_t timestamp;                 // 0
    char path[kFileInfoPathSize];      // empty: only the first byte is written
    char entryName[kFileInfoEntryNameSize];  // the slot's name, zero-filled behind it
    uint32_t crc;                      // 0
};

// A picture's information (infoText is a 32-bit handle field; the plug-in always writes 0).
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

static_assert(sizeof(FileInfo) == kFileInfoSize, "FileInfo is the host's 428-byte record");
static_assert(offsetof(FileInfo, method) == kFileInfoMethodOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, position) == kFileInfoPositionOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, compressedSize) == kFileInfoCompressedSizeOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, fileSize) == kFileInfoFileSizeOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, timestamp) == kFileInfoTimestampOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, path) == kFileInfoPathOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, entryName) == kFileInfoEntryNameOffset, "FileInfo layout");
static_assert(offsetof(FileInfo, crc) == kFileInfoCrcOffset, "FileInfo layout");

static_assert(sizeof(PictureInfo) == kPictureInfoSize, "PictureInfo is 26 bytes");
static_assert(offsetof(PictureInfo, left) == kPictureInfoLeftOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, top) == kPictureInfoTopOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, width) == kPictureInfoWidthOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, height) == kPictureInfoHeightOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, xDensity) == kPictureInfoXDensityOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, yDensity) == kPictureInfoYDensityOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, colorDepth) == kPictureInfoColorDepthOffset, "PictureInfo layout");
static_assert(offsetof(PictureInfo, infoText) == kPictureInfoTextOffset, "PictureInfo layout");
