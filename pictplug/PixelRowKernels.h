// The per-row kernels ConvertRows chooses from once per call (the best this processor has:
// AVX2, SSSE3, SSE2 or plain C; in WebAssembly, its SIMD). The processor checks live in common/ProcessorFeatures.h, the
// streaming copies they go with in StreamingStores.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ProcessorFeatures.h"
#include "StreamingStores.h"

// 16-bit words (bits 11-15 blue, 6-10 green, 1-5 red) to blue, green, red bytes, each 5-bit
// value v as v x 8.
void Convert16To24Portable(const uint8_t* source, size_t pixels, uint8_t* target);

// The same conversion with SSSE3 shuffles; only to be called when HaveSsse3().
void Convert16To24Ssse3(const uint8_t* source, size_t pixels, uint8_t* target);

// True when the processor and the system can run AVX2 code.
bool HaveAvx2();
// The same conversion with AVX2, 32 pixels a step; only to be called when HaveAvx2(). The
// streaming form writes whole aligned 32-byte stores (FinishStreamingStores() after it).
void Convert16To24Avx2(const uint8_t* source, size_t pixels, uint8_t* target);
void Convert16To24Avx2Streaming(const uint8_t* source, size_t pixels, uint8_t* target);

// The same conversion on any SSE2 processor, for those without SSSE3; only when HaveSse2().
void Convert16To24Sse2(const uint8_t* source, size_t pixels, uint8_t* target);

// The same conversion in WebAssembly SIMD (PixelRowKernelsWasm.cpp), in a build with -msimd128.
#if defined(__wasm_simd128__)
void Convert16To24Wasm(const uint8_t* source, size_t pixels, uint8_t* target);
#endif

// For bits blocks far larger than the caches: the same conversion written with streaming stores,
// in one pass along the row. Only when HaveSsse3(); FinishStreamingStores() after the
// last row, before anything reads the block.
void Convert16To24Ssse3Streaming(const uint8_t* source, size_t pixels, uint8_t* target);
