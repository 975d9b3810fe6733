// ExpandLzss of the plug-ins, exported from a WebAssembly module of its own so that the page's
// benchmark can time it on the payloads the native side times.
#include <cstdint>

#include "ExpandLzss.h"

extern "C" void BenchExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t capacity) {
    ExpandLzss(input, inputLength, output, capacity);
}
