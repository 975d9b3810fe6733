// The CP2 compressed pixel block and the conversion of stored rows into DIB rows.
//
// Token stream: b (01-FF) a literal byte; 00 00 a zero byte; 00 n d0 d1 (n 1-255) copies n
// bytes starting d = d0 | d1 << 8 bytes back. A copy moves whole 4-byte units first, each unit
// read as it stands before it is stored, then its last 1-3 bytes one at a time. From 4 bytes
// back or more that is a plain forward copy; from 1-3 bytes back a unit also reads bytes of
// its own target that still hold what the zero-filled row source held. Files were written
// for that rule, so the fast paths below reproduce it byte for byte.
#include "PixelCodecs.h"

#include <cstring>

#include "Holders.h"
#include "PixelRowConversion.h"
#include "WordAccess.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <tmmintrin.h>
#define VELMORIN_X86 1
#endif

// The word-at-a-time paths below take the first byte in memory as the low byte of a word.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the pixel codecs assume a little-endian processor"
#endif

namespace {

// n bytes (16 x kHalf to 32 x kHalf - 1) from source to target in 16-byte moves: kHalf moves
// from the start, then kHalf more, each at most as far on as ends it at n (a move repeated
// there rewrites the same bytes). A fixed number of moves for each power of two of n: no branch
// on n itself, whose exact value is seldom foreseen. Source bytes at least 16 back from their
// target are final when read, since the moves before them cover every position up to there.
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

// A copy from 1 to 3 bytes back by the 4-byte-unit rule. Unit k is the last `distance` bytes
// of unit k - 1 followed by the first 4 - distance bytes its own target held before the copy
// (the row source's zeros). Worked back to those held bytes o[] (and the source bytes s[] just
// before the target): 1 back, unit k is o[4k-2] o[4k] o[4k+1] o[4k+2]; 2 back, o[4k-4] o[4k-3]
// o[4k] o[4k+1]; 3 back, o[4k-12] o[4k-8] o[4k-4] o[4k], positions before 0 being the source
// bytes. So two units at a time are a function of held bytes loaded before anything is stored
// over them, and of `carry`: the source bytes at first, then what the next pair takes from the
// last. No load waits on a store of this copy. When the held bytes are known to be zeros
// (kHeldZeros), units 3 on are all zero, and so are the last bytes.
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

// A plain forward copy of period `distance` (4 to 63), longer than the period. The period is laid
// out once in a local buffer, `span` bytes (a whole number of periods, at least 16) and 16 more,
// so each 16-byte piece of the output is one load from there: reading the output just stored
// instead would make every load wait for the stores it straddles.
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

// n bytes to target from target - distance, by the copy rule; 1 <= distance <= bytes already
// output. The bytes the target held before the copy are read from the target itself, or
// (kHeldZeros) taken as zeros. Every byte ends with the value the rule gives it and none past
// the n is touched.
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

// Where the expansion writes: output positions from `base` on live at `window`. In place,
// window is the output and base 0, and a copy reads what its target held from the target
// itself. Staged, window is a buffer in the cache that is written out behind the expansion;
// the output is zero-filled, and the bytes not yet produced are read as those zeros.
struct Destination {
    uint8_t* window;
    uint32_t base;
};

struct Cursor {
    uint32_t i = 0, j = 0;
};

// Tokens begin before both the stream's length and the bytes that exist; a token's later
// bytes must exist too. inputLength is above 0.
inline uint32_t TokenStarts(int32_t inputLength, uint32_t inputAvailable) {
    const auto streamLength = static_cast<uint32_t>(inputLength);
    return streamLength < inputAvailable ? streamLength : inputAvailable;
}

// Decodes tokens from cursor.i while the output position is below `pause`. Returns true when it
// paused there, false when the expansion has ended. The window must have room up to the pause
// plus 264 bytes: a token writes at most 255 bytes, a run of literals at most 8 at a time.
template <bool kStaged>
bool ExpandTokens(const uint8_t* input, uint32_t starts, uint32_t inputAvailable, uint32_t capacity,
                  const Destination& to, uint32_t pause, Cursor& cursor) {
    uint32_t i = cursor.i, j = cursor.j;
    bool paused = false;
    while (i < starts) {
        if (kStaged && j >= pause) {
            paused = true;
            break;
        }
        uint8_t* const at = to.window + (j - to.base);
        const uint8_t b = input[i];
        if (b != 0) {
            if (starts - i >= 8 && capacity - j >= 8) {
                // Up to eight literals at once, those before the first zero byte: all eight
                // bytes are stored, those past the run with what they held.
                const uint64_t v = Load64(input + i);
                const uint64_t zeros = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
                const uint32_t run = zeros == 0 ? 8u : static_cast<uint32_t>(__builtin_ctzll(zeros)) / 8;
                const uint64_t mask = run == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * run)) - 1;
                Store64(at, (v & mask) | (Load64(at) & ~mask));
                i += run;
                j += run;
                continue;
            }
            if (j == capacity) break;
            *at = b;
            ++j;
            ++i;
            continue;
        }
        if (i + 1 >= inputAvailable) break;  // the token is cut off by the end of the data
        const uint32_t n = input[i + 1];
        if (n == 0) {
            if (j == capacity) break;
            *at = 0;
            ++j;
            i += 2;
            continue;
        }
        if (i + 3 >= inputAvailable) break;
        const uint32_t d = input[i + 2] | (static_cast<uint32_t>(input[i + 3]) << 8);
        if (n > capacity - j) break;  // nothing of a copy that would not fit
        if (d > j) break;             // reaches before the start of the output: damaged
        if (d != 0)
            CopyBack<kStaged>(at, d, n);
        else if (kStaged)
            std::memset(at, 0, n);  // from 0 back every byte keeps what it held: a zero, not the stage's
        j += n;
        i += 4;
    }
    cursor.i = i;
    cursor.j = j;
    return paused;
}

// Each 5-bit value v of a 16-bit word as v x 8: blue from bits 11-15 into bits 0-7, green from
// 6-10 into 8-15, red from 1-5 into 16-23. Applied to the two 32-bit halves of a word at once.
inline uint64_t SpreadTwo(uint64_t w) {
    return ((w >> 8) & 0x000000F8000000F8ull) | ((w << 5) & 0x0000F8000000F800ull) |
           ((w << 18) & 0x00F8000000F80000ull);
}

}  // namespace

void Convert16To24Portable(const uint8_t* source, size_t pixels, uint8_t* target) {
    size_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        // Four pixels: the even ones (0, 2) in one word, the odd ones (1, 3) in another, then
        // packed into 12 bytes.
        const uint64_t v = Load64(source + 2 * x);
        const uint64_t even = SpreadTwo(v & 0x0000FFFF0000FFFFull);
        const uint64_t odd = SpreadTwo((v >> 16) & 0x0000FFFF0000FFFFull);
        Store64(target + 3 * x, (even & 0xFFFFFF) | ((odd & 0xFFFFFF) << 24) | ((even >> 32) << 48));
        Store32(target + 3 * x + 8, static_cast<uint32_t>(even >> 48) | static_cast<uint32_t>((odd >> 32) << 8));
    }
    for (; x < pixels; ++x) {
        const uint32_t w = source[2 * x] | (static_cast<uint32_t>(source[2 * x + 1]) << 8);
        target[3 * x] = static_cast<uint8_t>((w >> 8) & 0xF8);      // bits 11-15, x 8
        target[3 * x + 1] = static_cast<uint8_t>((w >> 3) & 0xF8);  // bits 6-10, x 8
        target[3 * x + 2] = static_cast<uint8_t>((w << 2) & 0xF8);  // bits 1-5, x 8
    }
}

#if defined(VELMORIN_X86)
bool HaveSsse3() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & bit_SSSE3) != 0;
}

bool HaveSse2() {
#if defined(__x86_64__)
    return true;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (d & bit_SSE2) != 0;
#endif
}

namespace {

// Eight 16-bit pixels to their 24 output bytes: the first 16 in `low`, the last 8 in the low
// half of `high`.
__attribute__((target("ssse3"))) inline void Convert8Pixels(const uint8_t* source, __m128i* low, __m128i* high) {
    const __m128i f8 = _mm_set1_epi16(0xF8);
    // Byte 3p + c comes from bg (blue at 2p, green at 2p + 1) or from r (red at 2p); -1 selects zero.
    const __m128i bgLow = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m128i rLow = _mm_setr_epi8(-1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1);
    const __m128i bgHigh = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rHigh = _mm_setr_epi8(-1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i b = _mm_and_si128(_mm_srli_epi16(w, 8), f8);
    const __m128i g = _mm_and_si128(_mm_srli_epi16(w, 3), f8);
    const __m128i r = _mm_and_si128(_mm_slli_epi16(w, 2), f8);
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    *low = _mm_or_si128(_mm_shuffle_epi8(bg, bgLow), _mm_shuffle_epi8(r, rLow));
    *high = _mm_or_si128(_mm_shuffle_epi8(bg, bgHigh), _mm_shuffle_epi8(r, rHigh));
}

// Sixteen pixels, 48 bytes, to a 16-byte aligned target with streaming stores.
__attribute__((target("ssse3"))) inline void Stream16Pixels(const uint8_t* source, uint8_t* target) {
    __m128i aLow, aHigh, bLow, bHigh;
    Convert8Pixels(source, &aLow, &aHigh);
    Convert8Pixels(source + 16, &bLow, &bHigh);
    __m128i* out = reinterpret_cast<__m128i*>(target);
    _mm_stream_si128(out, aLow);
    _mm_stream_si128(out + 1, _mm_unpacklo_epi64(aHigh, bLow));
    _mm_stream_si128(out + 2, _mm_unpacklo_epi64(_mm_srli_si128(bLow, 8), bHigh));
}

// 64 bytes to a 16-byte aligned target with streaming stores.
__attribute__((target("sse2"))) inline void Stream64Bytes(const uint8_t* source, uint8_t* target) {
    const __m128i* in = reinterpret_cast<const __m128i*>(source);
    __m128i* out = reinterpret_cast<__m128i*>(target);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
    _mm_stream_si128(out, a);
    _mm_stream_si128(out + 1, b);
    _mm_stream_si128(out + 2, c);
    _mm_stream_si128(out + 3, d);
}

// Four 24-bit values, one in the low three bytes of each 32-bit lane, packed into the low 12
// bytes: each 64-bit half first becomes d0 | d1 << 24, then the upper half moves down by 2.
__attribute__((target("sse2"))) inline __m128i PackFour24(__m128i x) {
    const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
    const __m128i halves = _mm_or_si128(_mm_and_si128(x, first), _mm_and_si128(_mm_srli_epi64(x, 8), second));
    const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
    return _mm_or_si128(_mm_and_si128(halves, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, halves), 2));
}

}  // namespace

// Without SSSE3's byte shuffle: blue | green << 8 and red as 16-bit lanes, interleaved into
// 32-bit lanes, then packed four pixels to 12 bytes.
__attribute__((target("sse2"))) void Convert16To24Sse2(const uint8_t* source, size_t pixels, uint8_t* target) {
    const __m128i f8 = _mm_set1_epi16(0xF8);
    size_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * x));
        const __m128i b = _mm_and_si128(_mm_srli_epi16(w, 8), f8);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(w, 3), f8);
        const __m128i r = _mm_and_si128(_mm_slli_epi16(w, 2), f8);
        const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        const __m128i low = PackFour24(_mm_unpacklo_epi16(bg, r));
        const __m128i high = PackFour24(_mm_unpackhi_epi16(bg, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 3 * x), _mm_or_si128(low, _mm_slli_si128(high, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + 3 * x + 16), _mm_srli_si128(high, 4));
    }
    Convert16To24Portable(source + 2 * x, pixels - x, target + 3 * x);
}

__attribute__((target("ssse3"))) void Convert16To24Ssse3(const uint8_t* source, size_t pixels, uint8_t* target) {
    size_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        __m128i low, high;
        Convert8Pixels(source + 2 * x, &low, &high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 3 * x), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + 3 * x + 16), high);
    }
    Convert16To24Portable(source + 2 * x, pixels - x, target + 3 * x);
}

// The row is worked on as four stretches a quarter of it apart, one piece of each in turn:
// four streams of stores keep more of the memory busy at once than one does.
__attribute__((target("ssse3"))) void Convert16To24Ssse3Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    // 3 x 11 = 33: x = -address x 11 (mod 16) pixels bring target + 3x to a multiple of 16.
    size_t x = static_cast<size_t>((0u - static_cast<unsigned>(reinterpret_cast<uintptr_t>(target))) * 11u) & 15u;
    if (x > pixels) x = pixels;
    Convert16To24Portable(source, x, target);
    const size_t quarter = ((pixels - x) / 4) & ~size_t{15};
    for (size_t k = 0; k < quarter; k += 16) {
        for (size_t part = 0; part < 4; ++part) {
            const size_t at = x + part * quarter + k;
            Stream16Pixels(source + 2 * at, target + 3 * at);
        }
    }
    x += 4 * quarter;
    for (; x + 16 <= pixels; x += 16) Stream16Pixels(source + 2 * x, target + 3 * x);
    Convert16To24Portable(source + 2 * x, pixels - x, target + 3 * x);
}

__attribute__((target("sse2"))) void CopyRowStreaming(const uint8_t* source, size_t bytes, uint8_t* target) {
    // Whole cache lines only: a streaming store to part of a line costs a read of the rest.
    size_t k = (64 - reinterpret_cast<uintptr_t>(target) % 64) % 64;
    if (k > bytes) k = bytes;
    if (k != 0) std::memcpy(target, source, k);
    const size_t quarter = ((bytes - k) / 4) & ~size_t{63};
    for (size_t m = 0; m < quarter; m += 64) {
        for (size_t part = 0; part < 4; ++part) Stream64Bytes(source + k + part * quarter + m, target + k + part * quarter + m);
    }
    k += 4 * quarter;
    for (; k + 64 <= bytes; k += 64) Stream64Bytes(source + k, target + k);
    if (k != bytes) std::memcpy(target + k, source + k, bytes - k);
}

__attribute__((target("sse2"))) void FinishStreamingStores() { _mm_sfence(); }
#else
bool HaveSsse3() { return false; }
bool HaveSse2() { return false; }
void Convert16To24Sse2(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
void Convert16To24Ssse3(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
void Convert16To24Ssse3Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
void CopyRowStreaming(const uint8_t* source, size_t bytes, uint8_t* target) { std::memcpy(target, source, bytes); }
void FinishStreamingStores() {}
#endif

// A row source or a bits block this big is far larger than the caches: nothing is gained by
// leaving it there.
constexpr size_t kStreamingBlockBytes = size_t{32} << 20;

namespace {

constexpr uint32_t kHistoryBytes = 65536;  // a back-copy reaches at most 65535 bytes back
constexpr uint32_t kTokenRoom = 512;       // beyond the pause: what one token may write, and more
constexpr uint32_t kStageBytes = 512 * 1024;

}  // namespace

void ExpandPixelStreamStaged(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable, uint8_t* output,
                             int32_t outputCapacity, uint8_t* stage, uint32_t stageBytes) {
    if (inputLength <= 0 || outputCapacity <= 0) return;
    const uint32_t starts = TokenStarts(inputLength, inputAvailable);
    Cursor cursor;
    Destination to{stage, 0};
    uint32_t written = 0;  // output bytes already written out of the stage
    for (;;) {
        const uint32_t pause = to.base + (stageBytes - kTokenRoom);
        const bool paused = ExpandTokens<true>(input, starts, inputAvailable, static_cast<uint32_t>(outputCapacity),
                                               to, pause, cursor);
        // Whole lines of the output only, while more follows: a streaming store to part of a
        // line costs a read of the rest.
        uint32_t end = cursor.j;
        if (paused) end -= static_cast<uint32_t>((reinterpret_cast<uintptr_t>(output) + end) % 64);
        CopyRowStreaming(stage + (written - to.base), end - written, output + written);
        written = end;
        if (!paused) break;
        // The last 64 KiB go to the front of the stage: every later copy reads from there. They
        // include the bytes not yet written out.
        const uint32_t from = cursor.j - kHistoryBytes;
        std::memmove(stage, stage + (from - to.base), kHistoryBytes);
        to.base = from;
    }
    FinishStreamingStores();
}

void ExpandPixelStream(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable,
                       uint8_t* output, int32_t outputCapacity) {
    if (inputLength <= 0 || outputCapacity <= 0) return;
    // A row source far larger than the caches is expanded through a stage that stays in the
    // cache and is written out with streaming stores: the output is then written once, never
    // read back from memory. The back-copies read the stage.
    if (static_cast<size_t>(outputCapacity) >= kStreamingBlockBytes && HaveSse2()) {
        WorkBufferHolder stage(kStageBytes);
        if (stage.Allocated()) {
            ExpandPixelStreamStaged(input, inputLength, inputAvailable, output, outputCapacity, stage.Get(), kStageBytes);
            return;
        }
    }
    const auto capacity = static_cast<uint32_t>(outputCapacity);
    Cursor cursor;
    ExpandTokens<false>(input, TokenStarts(inputLength, inputAvailable), inputAvailable, capacity,
                        Destination{output, 0}, capacity, cursor);
}

int32_t ConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                    int32_t bytesPerPixel, uint8_t* bits, ProgressCallback progress, LONG_PTR userData) {
    const size_t pixels = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t rowBytes = pixels * (bytesPerPixel == 1 ? 1u : 3u);
    const size_t fill = (4 - rowBytes % 4) % 4;
    const size_t blockBytes = (rowBytes + fill) * (height > 0 ? static_cast<size_t>(height) : 0);
    // Chosen once per call: the DLL runs on any SSE2 processor. A bits block far larger than
    // the caches is written with streaming stores, which leave the bus to the conversion.
    const bool streaming = blockBytes >= kStreamingBlockBytes && rowBytes >= 256 && HaveSse2();
    const bool avx2 = bytesPerPixel == 2 && HaveAvx2();
    const bool ssse3 = bytesPerPixel == 2 && !avx2 && HaveSsse3();
    const bool sse2 = bytesPerPixel == 2 && !avx2 && !ssse3 && HaveSse2();
    uint8_t* out = bits;
    for (int32_t r = 0; r < height; ++r) {
        if (progress != nullptr && progress(r, height, userData) != 0) {
            if (streaming) FinishStreamingStores();
            return RESULT_ABORTED;
        }
        const uint8_t* row = rowSource + static_cast<ptrdiff_t>(static_cast<int64_t>(r) * rowLength);
        if (bytesPerPixel == 2) {
            if (avx2 && streaming)
                Convert16To24Avx2Streaming(row, pixels, out);
            else if (avx2)
                Convert16To24Avx2(row, pixels, out);
            else if (ssse3 && streaming)
                Convert16To24Ssse3Streaming(row, pixels, out);
            else if (ssse3)
                Convert16To24Ssse3(row, pixels, out);
            else if (sse2)
                Convert16To24Sse2(row, pixels, out);
            else
                Convert16To24Portable(row, pixels, out);
        } else if (streaming) {
            CopyRowStreaming(row, rowBytes, out);  // 8 and 24 bits are stored as the DIB wants them
        } else {
            std::memcpy(out, row, rowBytes);
        }
        std::memset(out + rowBytes, 0, fill);
        out += rowBytes + fill;
    }
    if (streaming) FinishStreamingStores();
    if (progress != nullptr && progress(height, height, userData) != 0) return RESULT_ABORTED;
    return RESULT_OK;
}
