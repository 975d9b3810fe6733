// The SZDD container: a 14-byte header, then an LZSS stream (token rule: LzssFormat.h).
//
//   offset size field         use here
//   0      4    magic         "SZDD"
//   4      4    signature     88 F0 27 33 (0x3327F088), compared as one 32-bit value
//   8      1    mode          'A': the only mode LZ32 expands
//   9      1    lastChar      the last character of the original name, not read
//   10     4    expandedSize  sizes a whole expansion
//   14     ...  stream
#pragma once

#include <cstdint>

#include "ByteOrder.h"

constexpr uint32_t kSzddHeaderSize = 14;
constexpr uint32_t kSzddMagicOffset = 0;
constexpr uint32_t kSzddSignatureOffset = 4;
constexpr uint32_t kSzddMagicSize = 8;  // magic and signature
constexpr uint32_t kSzddModeOffset = 8;
constexpr uint32_t kSzddLastCharOffset = 9;
constexpr uint32_t kSzddExpandedSizeOffset = 10;
constexpr uint32_t kSzddStreamOffset = 14;
constexpr uint32_t kSzddMagic = 0x44445A53;      // "SZDD" read little-endian
constexpr uint32_t kSzddSignature = 0x3327F088;  // 88 F0 27 33
constexpr uint8_t kSzddModeA = 'A';

// True when the 8 bytes at head are the SZDD magic and signature. The caller vouches for 8 bytes.
inline bool IsSzddMagic(const uint8_t* head) {
    return ReadLe32(head + kSzddMagicOffset) == kSzddMagic &&
           ReadLe32(head + kSzddSignatureOffset) == kSzddSignature;
}

// Writes the magic and signature into the 8 bytes at head.
inline void WriteSzddMagic(uint8_t* head) {
    WriteLe32(head + kSzddMagicOffset, kSzddMagic);
    WriteLe32(head + kSzddSignatureOffset, kSzddSignature);
}
