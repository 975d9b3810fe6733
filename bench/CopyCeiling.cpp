#include "CopyCeiling.h"

#include <cstring>
#include <memory>

#include "BenchPayloads.h"
#include "BenchRegistry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bench {

#if defined(__x86_64__) || defined(__i386__)
namespace {

// The source 2 KiB ahead asked for early, as the plug-ins' streaming copies do.
inline void PrefetchAhead(const uint8_t* source) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(source) + 2048), _MM_HINT_T0);
}

__attribute__((target("avx"))) void StreamLinesAvx(uint8_t* target, const uint8_t* source, size_t lines) {
    for (size_t k = 0; k < lines; ++k, target += 64, source += 64) {
        PrefetchAhead(source);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(target), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(target + 32), b);
    }
    _mm_sfence();
}

__attribute__((target("sse2"))) void StreamLinesSse2(uint8_t* target, const uint8_t* source, size_t lines) {
    for (size_t k = 0; k < lines; ++k, target += 64, source += 64) {
        PrefetchAhead(source);
        for (int q = 0; q < 64; q += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(target + q),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + q)));
    }
    _mm_sfence();
}

}  // namespace

void StreamingCopy(uint8_t* target, const uint8_t* source, size_t bytes) {
    size_t head = (64 - reinterpret_cast<uintptr_t>(target) % 64) % 64;
    if (head > bytes) head = bytes;
    std::memcpy(target, source, head);
    const size_t lines = (bytes - head) / 64;
    if (__builtin_cpu_supports("avx"))
        StreamLinesAvx(target + head, source + head, lines);
    else
        StreamLinesSse2(target + head, source + head, lines);
    const size_t done = head + lines * 64;
    std::memcpy(target + done, source + done, bytes - done);
}
#else
void StreamingCopy(uint8_t* target, const uint8_t* source, size_t bytes) { std::memcpy(target, source, bytes); }
#endif

void AddCopyCeiling(const std::string& prefix, size_t bytes) {
    struct Blocks {
        Bytes source, target;
    };
    auto b = std::make_shared<Blocks>();
    b->source = MakeRandomBytes(bytes, 0xC0F7u);
    b->target.assign(bytes, 0);
    AddCase(prefix + "memcpy", bytes, [b] {
        std::memcpy(b->target.data(), b->source.data(), b->source.size());
        benchmark::DoNotOptimize(b->target.data());
        benchmark::ClobberMemory();
    });
    StreamingCopy(b->target.data(), b->source.data(), bytes);
    const std::string error = b->target == b->source ? "" : "the streaming copy differs from its source";
    AddCase(prefix + "streamcopy", bytes, [b] {
        StreamingCopy(b->target.data(), b->source.data(), b->source.size());
        benchmark::DoNotOptimize(b->target.data());
        benchmark::ClobberMemory();
    }, error);
}

}  // namespace bench
