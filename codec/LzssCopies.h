// The copies of an LZSS reference that reads the output: n (3..18) bytes from `back` bytes back.
// Used by the expansions of ExpandLzss.cpp and ExpandLzssGroups*.cpp only.
#pragma once

#include <cstdint>
#include <cstring>

#include "LzssFormat.h"
#include "WordAccess.h"

// The word-at-a-time copies take the first byte in memory as the low byte of a word.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the LZSS expansion assumes a little-endian processor"
#endif

namespace lzsscopies {

// n bytes, n from N to 2N, as two moves of N that overlap in the middle; the loads happen
// before the stores.
template <uint32_t N>
inline void CopyHeadAndTail(uint8_t* dst, const uint8_t* src, uint32_t n) {
    uint8_t head[N], tail[N];
    std::memcpy(head, src, N);
    std::memcpy(tail, src + n - N, N);
    std::memcpy(dst, head, N);
    std::memcpy(dst + n - N, tail, N);
}

// Copies n (3..18) bytes whose source does not overlap the destination.
inline void CopyShort(uint8_t* dst, const uint8_t* src, uint32_t n) {
    if (n >= 8) {
        // Moves of 8 at 0, (n - 8) / 2 and n - 8 cover 8 to 24 bytes, with one branch less
        // than a case for 16 and more.
        const uint32_t mid = (n - 8) / 2;
        uint8_t a[8], b[8], c[8];
        std::memcpy(a, src, 8);
        std::memcpy(b, src + mid, 8);
        std::memcpy(c, src + n - 8, 8);
        std::memcpy(dst, a, 8);
        std::memcpy(dst + mid, b, 8);
        std::memcpy(dst + n - 8, c, 8);
    } else if (n >= 4) {
        CopyHeadAndTail<4>(dst, src, n);
    } else {
        CopyHeadAndTail<2>(dst, src, n);
    }
}

// A reference that reads bytes it is writing itself: the output repeats its last `back` bytes.
// Assumes:
// - 1 <= back <= 15, back < length <= 18, and `back` bytes before dst are output already;
// - 15 bytes past the end may be stored (as the 16 + 2 moves do): one word of the repeated
//   bytes, built in a register, every whole number of periods, so no load waits on a store.
__attribute__((noinline)) inline void CopyRepeat(uint8_t* dst, uint32_t back, uint32_t length) {
    const uint8_t* src = dst - back;
    if (back >= 8) {
        uint8_t unit[16];
        std::memcpy(unit, src, 16);
        for (uint32_t at = 0; at < length; at += back) std::memcpy(dst + at, unit, 16);
        return;
    }
    // The low `back` bytes of w are the source; the word repeats them from byte 0.
    const uint64_t w = Load64(src);
    uint64_t word;
    uint32_t step;
    switch (back) {
        case 1: word = (w & 0xFF) * 0x0101010101010101ull; step = 8; break;
        case 2: word = (w & 0xFFFF) * 0x0001000100010001ull; step = 8; break;
        case 3: word = (w & 0xFFFFFF) * 0x0001000001000001ull; step = 6; break;
        case 4: word = (w & 0xFFFFFFFF) * 0x0000000100000001ull; step = 8; break;
        case 5: word = (w & 0xFFFFFFFFFFull) | (w << 40); step = 5; break;
        case 6: word = (w & 0xFFFFFFFFFFFFull) | (w << 48); step = 6; break;
        default: word = (w & 0xFFFFFFFFFFFFFFull) | (w << 56); step = 7; break;
    }
    for (uint32_t at = 0; at < length; at += step) std::memcpy(dst + at, &word, 8);
}

// A reference from a whole window out that is not at least 16 back: the near copies.
inline void CopyNear(uint8_t* dst, uint32_t back, uint32_t length) {
    if (back >= length)
        CopyShort(dst, dst - back, length);
    else
        CopyRepeat(dst, back, length);
}

// A group of eight literals (in is at its flag byte) and the run of such groups after it (data
// that does not compress), four groups at a time.
inline void CopyLiteralGroups(const uint8_t*& in, const uint8_t* inLast, uint8_t*& out, const uint8_t* outLast) {
    Move<8>(out, in + 1);
    in += 9;
    out += 8;
    while (in + 4 * 9 <= inLast && out + 4 * 8 <= outLast && (in[0] & in[9] & in[18] & in[27]) == 0xFF) {
        uint8_t a[8], b[8], c[8], d[8];
        std::memcpy(a, in + 1, 8);
        std::memcpy(b, in + 10, 8);
        std::memcpy(c, in + 19, 8);
        std::memcpy(d, in + 28, 8);
        std::memcpy(out, a, 8);
        std::memcpy(out + 8, b, 8);
        std::memcpy(out + 16, c, 8);
        std::memcpy(out + 24, d, 8);
        in += 4 * 9;
        out += 4 * 8;
    }
}

}  // namespace lzsscopies
