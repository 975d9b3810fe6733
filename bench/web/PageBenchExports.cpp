// What the page's benchmark times in WebAssembly besides GetPicture (which it calls through the
// picture module's own export), on the payloads the native side times: ExpandLzss of the
// plug-ins, and a stored picture's fill and copy without the plug-in.
#include <cstdint>

#include "ExpandLzss.h"
#include "FillAndCopy.h"

extern "C" void BenchExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t capacity) {
    ExpandLzss(input, inputLength, output, capacity);
}

extern "C" void BenchFillAndCopyRows(uint8_t* block, const uint8_t* rows, uint32_t rowBytes, uint32_t rowCount) {
    FillAndCopyRows(block, rows, rowBytes, rowCount);
}
