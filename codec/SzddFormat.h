// The SZDD container: a 14-byte header, then an LZSS stream (see ExpandLzss.h).
//
//   offset size field         use here
//   0      4    magic         "SZDD"
//   4      4    signature     88 F0 27 33 (0x3327F088), compared as one 32-bit value
//   8      1    mode          not read
//   9      1    lastChar      not read
//   10     4    expandedSize  sizes a whole-picture expansion
//   14     ...  stream
#pragma once

#include <cstdint>

#include "ByteOrder.h"

constexpr uint32_t kSzddHeaderSize = 14;
constexpr uint32_t kSzddMagicOffset = 0;
constexpr uint32_t kSzddSignatureOffset = 4;
constexpr uint32_t kSzddExpandedSizeOffset = 10;
constexpr uint32_t kSzddStreamOffset = 14;
constexpr uint32_t kSzddMagic = 0x44445A53;      // "SZDD" read little-endian
constexpr uint32_t kSzddSignature = 0x3327F088;  // 88 F0 27 33

// True when the 8 bytes at head are the SZDD magic and signature. The caller vouches for 8 bytes.
inline bool IsSzddMagic(const uint8_t* head) {
    return ReadLe32(head + kSzddMagicOffset) == kSzddMagic &&
           ReadLe32(head + kSzddSignatureOffset) == kSzddSignature;
}

// No LZSS stream yields more than 9 bytes per stream byte (a group of one flag byte and eight
// 2-byte references gives 8 x 18 = 144 bytes from 17), whatever its header claims.
constexpr uint64_t kLzssMaxOutputPerStreamByte = 9;
