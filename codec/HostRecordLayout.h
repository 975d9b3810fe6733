// The records and blocks the plug-ins hand the host, as byte layouts: packed, little-endian and
// the same on every platform. The plug-ins write them through the structs of common/HostRecords.h
// (which assert these offsets); a host reads them at these offsets.
#pragma once

#include <cstdint>

// What the host vouches for at a memory image's start (and what IsSupported reads of a file):
// 2048 bytes, whatever the picture or archive's real size.
constexpr uint32_t kHostHeadLength = 2048;

// FileInfo: one archive entry, 428 bytes; a listing is an array of them ended by a record whose
// first byte is 0.
constexpr uint32_t kFileInfoSize = 428;
constexpr uint32_t kFileInfoMethodOffset = 0;  // "CLA/CPA" and a NUL
constexpr uint32_t kFileInfoMethodSize = 8;
constexpr uint32_t kFileInfoPositionOffset = 8;  // the entry's slot: (k + 1) x 32
constexpr uint32_t kFileInfoCompressedSizeOffset = 12;
constexpr uint32_t kFileInfoFileSizeOffset = 16;
constexpr uint32_t kFileInfoTimestampOffset = 20;
constexpr uint32_t kFileInfoPathOffset = 24;
constexpr uint32_t kFileInfoPathSize = 200;
constexpr uint32_t kFileInfoEntryNameOffset = 224;
constexpr uint32_t kFileInfoEntryNameSize = 200;
constexpr uint32_t kFileInfoCrcOffset = 424;

// PictureInfo: what GetPictureInfo writes, 26 bytes.
constexpr uint32_t kPictureInfoSize = 26;
constexpr uint32_t kPictureInfoLeftOffset = 0;
constexpr uint32_t kPictureInfoTopOffset = 4;
constexpr uint32_t kPictureInfoWidthOffset = 8;
constexpr uint32_t kPictureInfoHeightOffset = 12;
constexpr uint32_t kPictureInfoXDensityOffset = 16;
constexpr uint32_t kPictureInfoYDensityOffset = 18;
constexpr uint32_t kPictureInfoColorDepthOffset = 20;
constexpr uint32_t kPictureInfoTextOffset = 22;

// The info block of a decoded picture: a 40-byte BITMAPINFOHEADER and, at 8 bits, a colour
// table of at least 256 entries (biClrUsed stays 0, so the host reads 256).
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kBitmapSizeOffset = 0;
constexpr uint32_t kBitmapWidthOffset = 4;
constexpr uint32_t kBitmapHeightOffset = 8;
constexpr uint32_t kBitmapPlanesOffset = 12;
constexpr uint32_t kBitmapBitCountOffset = 14;
constexpr uint32_t kBitmapCompressionOffset = 16;
constexpr uint32_t kBitmapClrUsedOffset = 32;
constexpr uint32_t kBitmapTableEntries = 256;
