// The layouts of the AMP, CMP and CP2 pictures: every field offset and size the plug-in reads
// and the host measures or writes. Little-endian throughout.
//
// AMP: a DIB file with the magic "AM" (54-byte header, colour table, pixels).
//   0 magic "AM"   2 fileSize u32   6 reserved   10 dataOffset u32   14 infoSize i32 (40)
//   18 width i32   22 height i32    26 planes u16 (1)   28 bitCount u16 (8, 24)
//   30 compression u32 (0)   34 imageSize u32   46 colorsUsed u32 (both written, not read)
//   8-bit: colour table at 54, (dataOffset - 54) / 4 entries; pixels at dataOffset.
// CMP: 32-byte header; colour table (8-bit) or pixels at 32.
//   0 "CMP\0"   4 i32 >= 0 (the file's size as written), not interpreted
//   8 colorCount i32 (0..256 or 0x1000000)   12 width i16   14 height i16
//   16 rowBytes i16 (gives the depth)   18..31 not read
// CP2: 32-byte header; 8-bit pictures always carry 256 entries (32..1055), pixels at 1056.
//   0 "CP2\0"   4 width i32   8 height i32   12 bitDepth i32 (8, 16, 24)
//   16 rowStep i32 (-row length)   20 flags u32 (bits 0-3: 0 stored, 1 compressed)   24..31
// A compressed CP2 pixel block: 0 streamLength i32   4 reserved   8 the token stream.
// GMP / CP2 in SZDD: an SZDD container whose expanded content is a CMP or a CP2.
#pragma once

#include <cstdint>

constexpr uint32_t kPaletteEntrySize = 4;  // blue, green, red, 0

constexpr uint16_t kAmpMagic = 0x4D41;  // "AM" read little-endian
constexpr uint32_t kAmpHeaderSize = 54;
constexpr uint32_t kAmpFileSizeOffset = 2;
constexpr uint32_t kAmpDataOffsetOffset = 10;
constexpr uint32_t kAmpInfoSizeOffset = 14;
constexpr uint32_t kAmpWidthOffset = 18;
constexpr uint32_t kAmpHeightOffset = 22;
constexpr uint32_t kAmpPlanesOffset = 26;
constexpr uint32_t kAmpBitCountOffset = 28;
constexpr uint32_t kAmpCompressionOffset = 30;
constexpr uint32_t kAmpImageSizeOffset = 34;
constexpr uint32_t kAmpColorsUsedOffset = 46;
constexpr uint32_t kAmpPaletteOffset = kAmpHeaderSize;
constexpr int32_t kAmpInfoSize = 40;

constexpr uint32_t kCmpMagic = 0x00504D43;  // "CMP\0" read little-endian
constexpr uint32_t kCmpHeaderSize = 32;
constexpr uint32_t kCmpFileSizeOffset = 4;
constexpr uint32_t kCmpColorCountOffset = 8;
constexpr uint32_t kCmpWidthOffset = 12;
constexpr uint32_t kCmpHeightOffset = 14;
constexpr uint32_t kCmpRowBytesOffset = 16;
constexpr uint32_t kCmpFieldsEnd = 18;  // the fields above end here
constexpr uint32_t kCmpPaletteOffset = kCmpHeaderSize;
constexpr int32_t kCmpTrueColorCount = 0x1000000;

constexpr uint32_t kCp2Magic = 0x00325043;  // "CP2\0" read little-endian
constexpr uint32_t kCp2HeaderSize = 32;
constexpr uint32_t kCp2WidthOffset = 4;
constexpr uint32_t kCp2HeightOffset = 8;
constexpr uint32_t kCp2BitDepthOffset = 12;
constexpr uint32_t kCp2RowStepOffset = 16;
constexpr uint32_t kCp2FlagsOffset = 20;
constexpr uint32_t kCp2FieldsEnd = 24;  // the fields above end here
constexpr uint32_t kCp2CompressionMask = 0xF;  // flags bits 0-3; bits 4-31 are not read
constexpr uint32_t kCp2Stored = 0;
constexpr uint32_t kCp2Compressed = 1;
constexpr int32_t kCp2PaletteEntries = 256;
constexpr uint32_t kCp2PaletteOffset = kCp2HeaderSize;
// An 8-bit CP2's header and colour table: 1056 bytes, where its pixels start.
constexpr uint32_t kCp2EightBitPixelOffset = kCp2HeaderSize + kPaletteEntrySize * kCp2PaletteEntries;

constexpr uint32_t kPixelBlockHeaderSize = 8;
constexpr uint32_t kPixelBlockStreamLengthOffset = 0;
