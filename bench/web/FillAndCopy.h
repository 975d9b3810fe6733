// A stored picture's bits without the plug-in, for the page's benchmark on both sides: a block
// of the heap cleared with memset and the rows copied into it one by one with memcpy (in
// WebAssembly, memory.fill and memory.copy). Both sides run this same code, so its ratio is
// what the platforms give for the two passes that GetPicture of a stored picture makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void FillAndCopyRows(uint8_t* block, const uint8_t* rows, size_t rowBytes, size_t rowCount) {
    std::memset(block, 0, rowBytes * rowCount);
    asm volatile("" : : "r"(block) : "memory");  // the clearing is part of the work: keep it
    for (size_t r = 0; r < rowCount; ++r) std::memcpy(block + r * rowBytes, rows + r * rowBytes, rowBytes);
}
