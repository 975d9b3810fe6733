#include "StreamingStores.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "PixelRowKernels.h"

namespace {

// 64 bytes to a 64-byte aligned target with streaming stores, 16 or 32 bytes a store.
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

__attribute__((target("avx2"))) inline void Stream64BytesWide(const uint8_t* source, uint8_t* target) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target + 32), b);
}

// The source 512 bytes ahead of the copy is asked for early: with the stores streaming past
// the caches, the loads are what the copy waits for, and the hardware prefetcher alone starts
// them late (about 4 % of a 192 MiB copy on a Xeon). From further ahead (2 KiB) the requests
// cost more than they save on a Zen 3, where a 192 MiB copy took 1.1x as long. A prefetch
// never faults, so it may pass the end; the address is worked out as a number, not as a
// pointer past the source.
inline void PrefetchAhead(const uint8_t* source, size_t k) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(source) + k + 512), _MM_HINT_T0);
}

// The lines between the parts at either end, in one pass from the start.
__attribute__((target("sse2"))) void StreamLines(const uint8_t* source, size_t bytes, uint8_t* target) {
    for (size_t k = 0; k < bytes; k += 64) {
        PrefetchAhead(source, k);
        Stream64Bytes(source + k, target + k);
    }
}

__attribute__((target("avx2"))) void StreamLinesWide(const uint8_t* source, size_t bytes, uint8_t* target) {
    for (size_t k = 0; k < bytes; k += 64) {
        PrefetchAhead(source, k);
        Stream64BytesWide(source + k, target + k);
    }
}

// Asked of the processor once: the copy is called row by row.
bool WideStores() {
    static const bool wide = HaveAvx2();
    return wide;
}

}  // namespace

void CopyRowStreaming(const uint8_t* source, size_t bytes, uint8_t* target) {
    // Whole cache lines only: a streaming store to part of a line costs a read of the rest.
    size_t k = (64 - reinterpret_cast<uintptr_t>(target) % 64) % 64;
    if (k > bytes) k = bytes;
    if (k != 0) std::memcpy(target, source, k);
    const size_t lines = (bytes - k) & ~size_t{63};
    if (WideStores())
        StreamLinesWide(source + k, lines, target + k);
    else
        StreamLines(source + k, lines, target + k);
    k += lines;
    if (k != bytes) std::memcpy(target + k, source + k, bytes - k);
}

__attribute__((target("sse2"))) void FillZerosStreaming(uint8_t* target, size_t bytes) {
    size_t k = (64 - reinterpret_cast<uintptr_t>(target) % 64) % 64;
    if (k > bytes) k = bytes;
    std::memset(target, 0, k);
    const __m128i zero = _mm_setzero_si128();
    for (; k + 64 <= bytes; k += 64) {
        __m128i* out = reinterpret_cast<__m128i*>(target + k);
        _mm_stream_si128(out, zero);
        _mm_stream_si128(out + 1, zero);
        _mm_stream_si128(out + 2, zero);
        _mm_stream_si128(out + 3, zero);
    }
    std::memset(target + k, 0, bytes - k);
}

__attribute__((target("sse2"))) void FinishStreamingStores() { _mm_sfence(); }
#else
void CopyRowStreaming(const uint8_t* source, size_t bytes, uint8_t* target) { std::memcpy(target, source, bytes); }
void FillZerosStreaming(uint8_t* target, size_t bytes) { std::memset(target, 0, bytes); }
void FinishStreamingStores() {}
#endif
