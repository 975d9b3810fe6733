// The copy ceiling every "x copy" ratio is read against: the faster of glibc's memcpy and a
// copy written wholly with streaming stores, both measured in the same run on the same size
// (glibc switches to streaming stores only for very large copies, later than our loops do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// `bytes` from source to target, every whole 64-byte line of the target by streaming stores.
void StreamingCopy(uint8_t* target, const uint8_t* source, size_t bytes);

// Registers PREFIX + "memcpy" and PREFIX + "streamcopy", each copying `bytes` bytes into a
// block of their own from random bytes; bench/ratio_table.py takes the faster as the ceiling.
void AddCopyCeiling(const std::string& prefix, size_t bytes);

}  // namespace bench
