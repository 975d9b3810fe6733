/*
 * Copies blocks with non-temporal stores and registers those copies, beside memcpy, as benchmark
 * cases. On x86 StreamingCopy turns its run-time distance into a template argument, and
 * StreamingCopyAhead gives the whole lines to the AVX or SSE2 loop and the ends to memcpy. On
 * other processors it is plain memcpy. AddCopyCeiling checks each variant on the blocks that the
 * timed cases use.
 */
#include "CopyCeiling.h"

#include <cstring>
#include <memory>
#include <utility>

#include "BenchPayloads.h"
#include "BenchRegistry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bench {

#if defined(__x86_64__) || defined(__i386__)
namespace {

// The source `ahead` bytes ahead asked for early (none for 0). The distance that pays depends
// on the machine's memory, so the ceiling is raced at several and the fastest is taken.
template <size_t kAhead>
inline void PrefetchAhead(const uint8_t* source) {
    // Added as integers because near the block's end the sum lies past the source, where pointer
    // arithmetic is undefined; a prefetch is a hint and does not fault.
    if (kAhead != 0)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(source) + kAhead), _MM_HINT_T0);
}

// The target must lie on a 32-byte boundary, or the streaming stores fault; the source may lie
// anywhere. Only this function is built for AVX, so the caller must ask the processor first.
template <size_t kAhead>
__attribute__((target("avx"))) void StreamLinesAvx(uint8_t* target, const uint8_t* source, size_t lines) {
    for (size_t k = 0; k < lines; ++k, target += 64, source += 64) {
        PrefetchAhead<kAhead>(source);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(target), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(target + 32), b);
    }
    // Streaming stores are weakly ordered; the fence puts them before any store that follows.
    _mm_sfence();
}

template <size_t kAhead>
__attribute__((target("sse2"))) void StreamLinesSse2(uint8_t* target, const uint8_t* source, size_t lines) {
    for (size_t k = 0; k < lines; ++k, target += 64, source += 64) {
        PrefetchAhead<kAhead>(source);
        for (int q = 0; q < 64; q += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(target + q),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + q)));
    }
    _mm_sfence();
}

template <size_t kAhead>
void StreamingCopyAhead(uint8_t* target, const uint8_t* source, size_t bytes) {
    // Bytes up to the target's next 64-byte boundary: 10 past one gives 54, an aligned address
    // gives 64 % 64 = 0. Of 200 bytes, a head of 54 leaves 2 lines, done = 182 and a tail of 18.
    size_t head = (64 - reinterpret_cast<uintptr_t>(target) % 64) % 64;
    if (head > bytes) head = bytes;
    std::memcpy(target, source, head);
    const size_t lines = (bytes - head) / 64;
    if (__builtin_cpu_supports("avx"))
        StreamLinesAvx<kAhead>(target + head, source + head, lines);
    else
        StreamLinesSse2<kAhead>(target + head, source + head, lines);
    const size_t done = head + lines * 64;
    std::memcpy(target + done, source + done, bytes - done);
}

}  // namespace

void StreamingCopy(uint8_t* target, const uint8_t* source, size_t bytes, StreamAhead ahead) {
    switch (ahead) {
    case StreamAhead::kNone: StreamingCopyAhead<0>(target, source, bytes); return;
    case StreamAhead::kNear: StreamingCopyAhead<512>(target, source, bytes); return;
    case StreamAhead::kFar: StreamingCopyAhead<2048>(target, source, bytes); return;
    }
}
#else
void StreamingCopy(uint8_t* target, const uint8_t* source, size_t bytes, StreamAhead) {
    std::memcpy(target, source, bytes);
}
#endif

void AddCopyCeiling(const std::string& prefix, size_t bytes) {
    struct Blocks {
        Bytes source, target;
    };
    // Held by each case's lambda, so the blocks outlive this function.
    auto b = std::make_shared<Blocks>();
    b->source = MakeRandomBytes(bytes, 0xC0F7u);
    b->target.assign(bytes, 0);
    AddCase(prefix + "memcpy", bytes, [b] {
        std::memcpy(b->target.data(), b->source.data(), b->source.size());
        benchmark::DoNotOptimize(b->target.data());
        benchmark::ClobberMemory();
    });
    // The streaming copy at each distance it may prefetch from; each checked once.
    const std::pair<const char*, StreamAhead> variants[] = {
        {"streamcopy", StreamAhead::kFar}, {"streamcopy-near", StreamAhead::kNear}, {"streamcopy-none", StreamAhead::kNone}};
    for (const auto& [name, ahead] : variants) {
        // Cleared so that the bytes of the variant before cannot pass the comparison.
        std::memset(b->target.data(), 0, bytes);
        StreamingCopy(b->target.data(), b->source.data(), bytes, ahead);
        const std::string error = b->target == b->source ? "" : "the streaming copy differs from its source";
        AddCase(prefix + name, bytes, [b, ahead = ahead] {
            StreamingCopy(b->target.data(), b->source.data(), b->source.size(), ahead);
            benchmark::DoNotOptimize(b->target.data());
            benchmark::ClobberMemory();
        }, error);
    }
}

}  // namespace bench
