// The per-row kernels of the row conversion: 16-bit words to 24-bit pixels (plain, SSE2, SSSE3).
// Each SIMD kernel runs only where the processor has its instructions.
#include "PixelRowKernels.h"

#include <cstring>

#include "WordAccess.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define VELMORIN_X86 1
#endif

// The word-at-a-time kernels take the first byte in memory as the low byte of a word.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the pixel codecs assume a little-endian processor"
#endif

namespace {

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

__attribute__((target("ssse3"))) void Convert16To24Ssse3Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    // 3 x 11 = 33: x = -address x 11 (mod 16) pixels bring target + 3x to a multiple of 16.
    size_t x = static_cast<size_t>((0u - static_cast<unsigned>(reinterpret_cast<uintptr_t>(target))) * 11u) & 15u;
    if (x > pixels) x = pixels;
    Convert16To24Portable(source, x, target);
    for (; x + 16 <= pixels; x += 16) Stream16Pixels(source + 2 * x, target + 3 * x);
    Convert16To24Portable(source + 2 * x, pixels - x, target + 3 * x);
}

#else
void Convert16To24Sse2(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
void Convert16To24Ssse3(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
void Convert16To24Ssse3Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
#endif
