// The 16-bit row kernel in WebAssembly SIMD (a build with -msimd128): eight pixels a step, each
// 5-bit value v as v x 8, the output bytes picked from two vectors by one two-input shuffle.
#include "PixelRowKernels.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

void Convert16To24Wasm(const uint8_t* source, size_t pixels, uint8_t* target) {
    const v128_t f8 = wasm_i16x8_splat(0xF8);
    size_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const v128_t w = wasm_v128_load(source + 2 * x);
        // Lane p: blue (bits 11-15) in its low byte, green (6-10) in its high byte; red (1-5) alone.
        const v128_t bg = wasm_v128_or(wasm_v128_and(wasm_u16x8_shr(w, 8), f8),
                                       wasm_i16x8_shl(wasm_v128_and(wasm_u16x8_shr(w, 3), f8), 8));
        const v128_t r = wasm_v128_and(wasm_i16x8_shl(w, 2), f8);
        // Pixel p's three bytes: bg bytes 2p and 2p + 1, then r byte 2p (16 + 2p of the pair).
        const v128_t low = wasm_i8x16_shuffle(bg, r, 0, 1, 16, 2, 3, 18, 4, 5, 20, 6, 7, 22, 8, 9, 24, 10);
        const v128_t high = wasm_i8x16_shuffle(bg, r, 11, 26, 12, 13, 28, 14, 15, 30, 0, 0, 0, 0, 0, 0, 0, 0);
        wasm_v128_store(target + 3 * x, low);
        wasm_v128_store64_lane(target + 3 * x + 16, high, 0);
    }
    Convert16To24Portable(source + 2 * x, pixels - x, target + 3 * x);
}
#endif
