// The fast back-copies of the pixel stream: n bytes from `distance` back, byte for byte what the
// copy rule gives (4-byte units first, each read as it stands before it is stored, then the last
// 1-3 bytes one at a time). From 4 back or more that is a plain forward copy; from 1-3 back a
// unit also reads bytes of its own target that still hold what the zero-filled row source held.
// Used by PixelStream.cpp only.
#pragma once

#include <cstdint>
#include <cstring>

#include "WordAccess.h"

// The word-at-a-time copies take the first byte in memory as the low byte of a word.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the pixel codecs assume a little-endian processor"
#endif

namespace pixelcopies {

// n bytes from source to target in 16-byte moves: kHalf from the start, kHalf more pulled back to
// end at n. Assumes:
// - 16 x kHalf <= n < 32 x kHalf (a fixed number of moves per power of two: no branch on n);
// - every source byte is at least 16 back from its target, or the two do not overlap (so each
//   byte is final when a move reads it; moves that overlap rewrite equal bytes).
template <uint32_t kHalf>
inline void MoveSpan(uint8_t* target, const uint8_t* source, uint32_t n) {
    for (uint32_t k = 0; k < 16 * kHalf; k += 16) Move<16>(target + k, source + k);
    const uint32_t last = n - 16;
    for (uint32_t k = 16 * kHalf; k < 32 * kHalf; k += 16) {
        const uint32_t at = k < last ? k : last;
        Move<16>(target + at, source + at);
    }
}

// The bytes a staged target held before the copy: the caller zero-filled the output, and the
// stage does not hold them. With them all zero only the first 16 bytes of a copy are worked out.
constexpr uint8_t kZeroTarget[16] = {};

// A copy from 1 to 3 bytes back by the 4-byte-unit rule, two units at a time. Assumes:
// - 1 <= distance <= 3, and `distance` bytes before target are output already;
// - the n target bytes hold what the row source held before the copy (kHeldZeros: they are
//   taken as zeros instead, and units 3 on and the last bytes come out zero);
// - unit k is then a fixed pick of held bytes o[] (1 back: o[4k-2] o[4k] o[4k+1] o[4k+2];
//   2 back: o[4k-4] o[4k-3] o[4k] o[4k+1]; 3 back: o[4k-12] o[4k-8] o[4k-4] o[4k]; positions
//   before 0 are the source bytes, kept in `carry`), so no load waits on a store of this copy.
template <bool kHeldZeros>
__attribute__((noinline)) void CopyNear(uint8_t* target, uint32_t distance, uint32_t n) {
    const uint8_t* source = target - distance;
    const uint8_t* const held = kHeldZeros ? kZeroTarget : target;
    if (n < 4) {
        for (uint32_t k = 0; k < n; ++k) target[k] = source[k];
        return;
    }
    const uint32_t whole = n;
    if (kHeldZeros && n >= 16) n = 16;
    uint64_t carry = 0;
    for (uint32_t k = 0; k < distance; ++k) carry |= static_cast<uint64_t>(source[k]) << (8 * k);
    const uint32_t keep = 8 * (4 - distance), take = 8 * distance;
    // Its top `distance` bytes are the last ones output.
    auto previous = static_cast<uint32_t>(carry << keep);
    uint32_t k = 0;
    uint64_t pair = 0;
    if (distance == 1) {
        for (; k + 8 <= n; k += 8) {
            const uint64_t o = Load64(held + k);
            pair = carry | ((o & 0xFFFFFF) << 8) | (((o >> 16) & 0xFF) << 32) | (((o >> 32) & 0xFFFFFF) << 40);
            Store64(target + k, pair);
            carry = (o >> 48) & 0xFF;
        }
    } else if (distance == 2) {
        for (; k + 8 <= n; k += 8) {
            const uint64_t o = Load64(held + k);
            pair = carry | ((o & 0xFFFF) << 16) | ((o & 0xFFFF) << 32) | (((o >> 32) & 0xFFFF) << 48);
            Store64(target + k, pair);
            carry = (o >> 32) & 0xFFFF;
        }
    } else {
        for (; k + 8 <= n; k += 8) {
            const uint64_t o = Load64(held + k);
            const uint64_t first = o & 0xFF, second = (o >> 32) & 0xFF;
            pair = carry | (first << 24) | ((carry >> 8) << 32) | (first << 48) | (second << 56);
            Store64(target + k, pair);
            carry = (carry >> 16) | (first << 8) | (second << 16);
        }
    }
    if (k != 0) previous = static_cast<uint32_t>(pair >> 32);
    if (k + 4 <= n) {
        previous = (previous >> keep) | (Load32(held + k) << take);
        Store32(target + k, previous);
        k += 4;
    }
    // The last n mod 4 bytes go one at a time from `distance` back: the last `distance` bytes
    // output, over and over.
    const uint32_t last = previous >> keep;
    for (uint32_t t = 0; k < n; ++k) {
        target[k] = static_cast<uint8_t>(last >> (8 * t));
        if (++t == distance) t = 0;
    }
    if (kHeldZeros && whole > n) std::memset(target + n, 0, whole - n);
}

// A plain forward copy of period `distance`, from a local copy of the period. Assumes:
// - 4 <= distance <= 63 and n > distance (a repeat), `distance` bytes before target output;
// - the period, laid out `span` bytes (whole periods, at least 16) and 16 more, serves every
//   16-byte piece of the output with one load that waits on no store of this copy.
__attribute__((noinline)) void CopyPeriod(uint8_t* target, uint32_t distance, uint32_t n) {
    const uint8_t* source = target - distance;
    uint8_t pattern[64 + 16] = {};
    uint32_t span;
    if (distance >= 16) {
        span = distance;
        // Whole 16-byte moves, the last reaching at most 15 bytes into the target (n > distance).
        for (uint32_t k = 0; k < distance; k += 16) Move<16>(pattern + k, source + k);
        Move<16>(pattern + distance, pattern);
    } else {
        span = distance * ((15 + distance) / distance);
        for (uint32_t k = 0; k < distance; ++k) pattern[k] = source[k];
        for (uint32_t k = distance; k < span + 16; ++k) pattern[k] = pattern[k - distance];
    }
    uint32_t k = 0, at = 0;
    for (; k + 16 <= n; k += 16) {
        Move<16>(target + k, pattern + at);
        at += 16;
        at = at >= span ? at - span : at;
    }
    if (k == n) return;
    if (n >= 16) {
        // The last piece ends at n; the bytes it shares with the one before get equal values.
        uint32_t phase = at + span - (k + 16 - n);
        phase = phase >= span ? phase - span : phase;
        Move<16>(target + n - 16, pattern + phase);
    } else {
        for (; k < n; ++k) target[k] = pattern[at++];
    }
}

// n bytes to target from target - distance, by the copy rule. Assumes:
// - 1 <= distance <= bytes already output, n <= 255;
// - the bytes the target held before the copy are in the target, or (kHeldZeros) zeros.
// Every byte ends with the value the rule gives it; none past the n is touched.
template <bool kHeldZeros>
inline void CopyBack(uint8_t* target, uint32_t distance, uint32_t n) {
    const uint8_t* source = target - distance;
    if (distance >= n || distance >= 64) {
        // Each move reads only bytes at least 16 back, which are final by then: the moves may
        // overlap each other, they rewrite equal bytes.
        if (n >= 128) {
            MoveSpan<8>(target, source, n);
        } else if (n >= 64) {
            MoveSpan<4>(target, source, n);
        } else if (n >= 32) {
            MoveSpan<2>(target, source, n);
        } else if (n >= 16) {
            MoveSpan<1>(target, source, n);
        } else if (n >= 8) {
            Move<8>(target, source);
            Move<8>(target + n - 8, source + n - 8);
        } else if (n >= 4) {
            Move<4>(target, source);
            Move<4>(target + n - 4, source + n - 4);
        } else {
            for (uint32_t k = 0; k < n; ++k) target[k] = source[k];
        }
    } else if (distance >= 4) {
        CopyPeriod(target, distance, n);
    } else {
        CopyNear<kHeldZeros>(target, distance, n);
    }
}

}  // namespace pixelcopies
