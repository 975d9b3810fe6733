#include "StreamingStores.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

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

}  // namespace

// Four streams of stores keep more of the memory busy at once than one does.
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
