// LZSS expansion of an SZDD stream (format: ExpandLzss.h).
//
// The ring is the output itself. Assumes:
// - output byte j is what the ring holds at (0xFF0 + j) & 0xFFF, so a reference to position P
//   made with j bytes out reads the output D = ((0xFF0 + j - P - 1) & 0xFFF) + 1 back (1..4096),
//   and D stays fixed through the copy;
// - a reference with D > j starts in ring bytes not yet written: those are the local window's
//   zeros, which is never written.
//
// The main loop takes a whole group at a time. Assumes:
// - at least 17 input bytes (a flag byte and eight references) and 144 + 16 output bytes (eight
//   references of 18, and the 16 a move may pass its end) remain, so no stop rule fires inside
//   the group, and 40 input bytes more, so that the exact loop after it produces at least 34;
// - a reference may store up to 15 bytes past its end (the 16 + 2 moves, the repeated word);
//   later tokens, or the exact loop, rewrite them before anything reads them, and none is left
//   changed past the last byte produced.

#include "ExpandLzss.h"

#include <cstring>

#include "WordAccess.h"

namespace {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kFirstWritePosition = 0xFF0;
constexpr uint32_t kMinLength = 3;
constexpr uint32_t kGroupInputMax = 1 + 8 * 2;
constexpr uint32_t kGroupOutputMax = 8 * (15 + kMinLength);
constexpr uint32_t kMaxLength = 15 + kMinLength;
// Kept in hand by the main loop beyond one group (see the top of the file).
constexpr uint32_t kSpareInput = 40;
constexpr uint32_t kSpareOutput = 16;

inline uint32_t PositionOf(uint8_t b0, uint8_t b1) { return b0 | ((b1 & 0xF0u) << 4); }
inline uint32_t LengthOf(uint8_t b1) { return (b1 & 0x0Fu) + kMinLength; }

// How far back in the output the window position lies, 1..4096, with j bytes out.
inline uint32_t DistanceBack(uint32_t position, uint32_t j) {
    return ((kFirstWritePosition + j - position - 1) & kWindowMask) + 1;
}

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
__attribute__((noinline)) void CopyRepeat(uint8_t* dst, uint32_t back, uint32_t length) {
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

}  // namespace

void ExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    uint8_t window[kWindowSize];
    std::memset(window, 0, sizeof window);

    uint32_t i = 0;
    uint32_t j = 0;

    while (inputLength - i >= kGroupInputMax + kSpareInput && outputCapacity - j >= kGroupOutputMax + kSpareOutput) {
        uint32_t flags = input[i++];
        if (flags == 0xFF) {
            std::memcpy(output + j, input + i, 8);
            i += 8;
            j += 8;
            // Runs of literal groups (data that does not compress), four groups at a time.
            while (inputLength - i >= 4 * 9 + kGroupInputMax + kSpareInput &&
                   outputCapacity - j >= 4 * 8 + kGroupOutputMax + kSpareOutput &&
                   (input[i] & input[i + 9] & input[i + 18] & input[i + 27]) == 0xFF) {
                uint8_t a[8], b[8], c[8], d[8];
                std::memcpy(a, input + i + 1, 8);
                std::memcpy(b, input + i + 10, 8);
                std::memcpy(c, input + i + 19, 8);
                std::memcpy(d, input + i + 28, 8);
                std::memcpy(output + j, a, 8);
                std::memcpy(output + j + 8, b, 8);
                std::memcpy(output + j + 16, c, 8);
                std::memcpy(output + j + 24, d, 8);
                i += 4 * 9;
                j += 4 * 8;
            }
            continue;
        }
        for (int k = 0; k < 8; ++k, flags >>= 1) {
            uint8_t* dst = output + j;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            const uint32_t position = PositionOf(b0, b1);
            const uint32_t length = LengthOf(b1);
            const uint32_t back = DistanceBack(position, j);
            if (flags & 1u) {
                *dst = b0;
                ++i;
                ++j;
                continue;
            }
            if (back >= 16 && back <= j) {
                // Moves of 16 and 2 bytes cover every length. The first reads only bytes
                // already written; so does the second, which may read its first two bytes from
                // the first move (16 or 17 back) or from before the reference.
                Move<16>(dst, dst - back);
                Move<kMaxLength - 16>(dst + 16, dst - back + 16);
                i += 2;
                j += length;
                continue;
            }
            i += 2;
            if (back >= length && back <= j) {
                CopyShort(dst, dst - back, length);
            } else if (back <= j) {
                CopyRepeat(dst, back, length);
            } else {
                // The source starts in window positions not yet written.
                for (uint32_t t = 0; t < length; ++t) {
                    const uint32_t at = j + t;
                    dst[t] = at >= back ? output[at - back] : window[(position + t) & kWindowMask];
                }
            }
            j += length;
        }
    }

    // The last bytes of input or output: every stop rule, byte by byte. The loop above ends
    // on a group boundary, so a flag byte is due.
    uint32_t flags = 0;
    uint32_t bit = 0;
    while (j < outputCapacity && i < inputLength) {
        if (bit == 0) flags = input[i++];
        if ((flags >> bit) & 1u) {
            if (i == inputLength) return;
            output[j++] = input[i++];
            if (j == outputCapacity || i == inputLength) return;
        } else {
            if (inputLength - i < 2) return;
            const uint8_t b0 = input[i];
            const uint8_t b1 = input[i + 1];
            i += 2;
            uint32_t position = PositionOf(b0, b1);
            const uint32_t length = LengthOf(b1);
            const uint32_t back = DistanceBack(position, j);
            for (uint32_t t = 0; t < length; ++t) {
                output[j] = j >= back ? output[j - back] : window[position];
                position = (position + 1) & kWindowMask;
                if (++j == outputCapacity) return;  // the rest of the reference is dropped
            }
        }
        bit = (bit + 1) & 7u;
    }
}
