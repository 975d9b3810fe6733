// The LZSS token rule of an SZDD stream, for every expansion, counter and encoder of it.
//
// A stream is groups of one flag byte and up to eight tokens; flag bit k (LSB first) set = a
// literal byte, clear = a reference B0 B1 naming the absolute window position
// B0 | ((B1 & 0xF0) << 4) and the length (B1 & 0x0F) + 3. The window is a 4096-byte ring whose
// write position starts at 0xFF0. Our expansion starts the ring as zeros, LZ32 as spaces: the two
// agree on every stream that never reads a window byte before it is written.
#pragma once

#include <cstdint>

constexpr uint32_t kLzssWindowSize = 4096;
constexpr uint32_t kLzssWindowMask = kLzssWindowSize - 1;
constexpr uint32_t kLzssFirstWritePosition = 0xFF0;
constexpr uint8_t kLzssWindowFill = 0x00;  // our expansion's starting ring
constexpr uint8_t kLz32WindowFill = 0x20;  // LZ32's: spaces
constexpr uint32_t kLzssTokensPerFlagByte = 8;
constexpr uint8_t kLzssAllLiterals = 0xFF;  // a flag byte whose eight tokens are all literals
constexpr uint32_t kLzssReferenceSize = 2;
constexpr uint32_t kLzssMinMatch = 3;
constexpr uint32_t kLzssMaxMatch = 0x0F + kLzssMinMatch;  // 18

// No LZSS stream yields more than 9 bytes per stream byte (a group of one flag byte and eight
// 2-byte references gives 8 x 18 = 144 bytes from 17), whatever its header claims.
constexpr uint64_t kLzssMaxOutputPerStreamByte = 9;

// Flag bit k of a group: set when token k is a literal.
inline bool LzssIsLiteral(uint32_t flags, uint32_t k) { return ((flags >> k) & 1u) != 0; }

// The window position and the length a reference B0 B1 names.
inline uint32_t LzssReferencePosition(uint8_t b0, uint8_t b1) { return b0 | ((b1 & 0xF0u) << 4); }
inline uint32_t LzssReferenceLength(uint8_t b1) { return (b1 & 0x0Fu) + kLzssMinMatch; }

// How far back in the output window position `position` lies, 1..4096, with `written` bytes
// out (output byte j sits at window position (0xFF0 + j) & 0xFFF).
inline uint32_t LzssDistanceBack(uint32_t position, uint32_t written) {
    return ((kLzssFirstWritePosition + written - position - 1) & kLzssWindowMask) + 1;
}

// The window position of output byte j.
inline uint32_t LzssWindowPositionOf(uint64_t j) {
    return static_cast<uint32_t>((j + kLzssFirstWritePosition) & kLzssWindowMask);
}

// The two bytes of a reference to window position `position` (below 4096) of `length`
// (kLzssMinMatch..kLzssMaxMatch) bytes.
inline void EncodeLzssReference(uint32_t position, uint32_t length, uint8_t* b0b1) {
    b0b1[0] = static_cast<uint8_t>(position & 0xFFu);
    b0b1[1] = static_cast<uint8_t>(((position >> 4) & 0xF0u) | (length - kLzssMinMatch));
}
