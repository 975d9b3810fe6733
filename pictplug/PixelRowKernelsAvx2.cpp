// The 16-bit to 24-bit row conversion with AVX2, for processors that have it (chosen at run
// time by ConvertRows). 32 pixels (64 bytes in) become 96 bytes out, three whole 32-byte
// stores: each 16-byte half of a store is one third of 16 pixels' output, made by a byte
// shuffle within its lane from the pixels that a dword permute brought into that lane.
#include "PixelRowKernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// Output bytes 16k..16k+15 of a group of 16 pixels (k = 0, 1, 2) start in pixel 0, 5 and 10.
constexpr int kChunkFirstPixel[3] = {0, 5, 10};

// The shuffle masks of one 16-byte output chunk whose lane holds the chunk's first pixel at
// pixel `offset` of the lane: from the words blue | green << 8 (bg), and from red (r).
struct ChunkMasks {
    signed char bg[16];
    signed char r[16];
};

constexpr ChunkMasks MakeMasks(int chunk, int offset) {
    ChunkMasks m{};
    for (int t = 0; t < 16; ++t) {
        const int byte = 16 * chunk + t;
        const int pixel = byte / 3 - kChunkFirstPixel[chunk] + offset;
        const int channel = byte % 3;  // blue, green, red
        m.bg[t] = static_cast<signed char>(channel < 2 ? 2 * pixel + channel : -1);
        m.r[t] = static_cast<signed char>(channel == 2 ? 2 * pixel : -1);
    }
    return m;
}

// Per 32-byte store: the masks of its low lane then of its high lane. Store 0: chunk 0 (lane
// from pixel 0) and chunk 1 (lane from pixel 4); store 1: chunk 2 (lane from pixel 8) and the
// next group's chunk 0 (from its pixel 0); store 2: chunk 1 (from pixel 4) and chunk 2 (from
// pixel 10).
struct StoreMasks {
    signed char bg[32];
    signed char r[32];
};

constexpr StoreMasks Join(ChunkMasks low, ChunkMasks high) {
    StoreMasks s{};
    for (int t = 0; t < 16; ++t) {
        s.bg[t] = low.bg[t];
        s.bg[16 + t] = high.bg[t];
        s.r[t] = low.r[t];
        s.r[16 + t] = high.r[t];
    }
    return s;
}

constexpr StoreMasks kMasks[3] = {Join(MakeMasks(0, 0), MakeMasks(1, 1)), Join(MakeMasks(2, 2), MakeMasks(0, 0)),
                                  Join(MakeMasks(1, 1), MakeMasks(2, 0))};

// One 32-byte store's bytes from 16 pixels arranged as its two lanes want them.
__attribute__((target("avx2"))) inline __m256i Shape(__m256i w, const StoreMasks& masks) {
    const __m256i f8 = _mm256_set1_epi16(0xF8);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi16(w, 8), f8);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi16(w, 3), f8);
    const __m256i r = _mm256_and_si256(_mm256_slli_epi16(w, 2), f8);
    const __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
    const __m256i bgMask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.bg));
    const __m256i rMask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.r));
    return _mm256_or_si256(_mm256_shuffle_epi8(bg, bgMask), _mm256_shuffle_epi8(r, rMask));
}

template <bool kStream>
__attribute__((target("avx2"))) inline void Store32(uint8_t* at, __m256i v) {
    if (kStream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(at), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

// 32 pixels to their 96 output bytes, three 32-byte stores (streaming ones to an aligned target).
template <bool kStream>
__attribute__((target("avx2"))) inline void Convert32Pixels(const uint8_t* source, uint8_t* target) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));       // pixels 0-15
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));  // pixels 16-31
    // Dwords (two pixels each) into the lanes: pixels 0-7 | 4-11; 8-15 | 16-23; 20-27 | 26-31.
    const __m256i first = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 1, 2, 3, 2, 3, 4, 5));
    const __m256i middle = _mm256_permute2x128_si256(x, y, 0x21);
    const __m256i last = _mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7));
    Store32<kStream>(target, Shape(first, kMasks[0]));
    Store32<kStream>(target + 32, Shape(middle, kMasks[1]));
    Store32<kStream>(target + 64, Shape(last, kMasks[2]));
}

}  // namespace

bool HaveAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    // The system must save the wide registers (OSXSAVE, then XCR0's SSE and AVX state bits).
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned xcrLow = 0, xcrHigh = 0;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & 6) != 6) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0;
}

__attribute__((target("avx2"))) void Convert16To24Avx2(const uint8_t* source, size_t pixels, uint8_t* target) {
    size_t x = 0;
    for (; x + 32 <= pixels; x += 32) Convert32Pixels<false>(source + 2 * x, target + 3 * x);
    Convert16To24Ssse3(source + 2 * x, pixels - x, target + 3 * x);
}

// Whole 32-byte aligned streaming stores, in one pass along the row.
__attribute__((target("avx2"))) void Convert16To24Avx2Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    // 3 x 11 = 33: x = -address x 11 (mod 32) pixels bring target + 3x to a multiple of 32.
    size_t x = static_cast<size_t>((0u - static_cast<unsigned>(reinterpret_cast<uintptr_t>(target))) * 11u) & 31u;
    if (x > pixels) x = pixels;
    Convert16To24Ssse3(source, x, target);
    for (; x + 32 <= pixels; x += 32) Convert32Pixels<true>(source + 2 * x, target + 3 * x);
    Convert16To24Ssse3(source + 2 * x, pixels - x, target + 3 * x);
}
#else
bool HaveAvx2() { return false; }
void Convert16To24Avx2(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
void Convert16To24Avx2Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
#endif
