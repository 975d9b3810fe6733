// The lane loop of ExpandLzss (ExpandLzssLanes.h) in WebAssembly SIMD, over emscripten's SSE
// headers (built with -msimd128 -mssse3, see CMakeLists.txt). Addresses are 32 bits, so every
// input lies within reach of the output as an offset (the kNear form).

#include "ExpandLzssGroups.h"

#if defined(__wasm_simd128__)
#include <tmmintrin.h>
#include <wasm_simd128.h>

#define VELMORIN_LANES

namespace {
// The byte shuffle as one swizzle, which gives a zero for any order byte of 16 or more (0x80
// among them): the headers' _mm_shuffle_epi8 masks the order first, to keep pshufb's rule for
// every order byte.
inline __m128i ShuffleBytes(__m128i bytes, __m128i order) { return wasm_i8x16_swizzle(bytes, order); }
}  // namespace

#include "ExpandLzssLanes.h"

void ExpandFarGroupsWasm(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandGroups<true>(cursor, inLast, outLast);
}
#endif
