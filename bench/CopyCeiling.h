// The copy ceiling every "x copy" ratio is read against: the fastest of glibc's memcpy and a
// copy written wholly with streaming stores (at three prefetch distances), all measured in the
// same run on the same size (glibc switches to streaming stores only for very large copies,
// later than our loops do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// How far ahead of the copy a streaming copy asks for its source: 2 KiB, 512 bytes (as the
// plug-ins' streaming copies do), or not at all. Which pays depends on the machine's memory.
enum class StreamAhead { kFar, kNear, kNone };

// `bytes` from source to target, every whole 64-byte line of the target by streaming stores.
void StreamingCopy(uint8_t* target, const uint8_t* source, size_t bytes, StreamAhead ahead);

// Registers PREFIX + "memcpy" and PREFIX + "streamcopy" (2 KiB ahead), "streamcopy-near" and
// "streamcopy-none", each copying `bytes` bytes into a block of their own from random bytes;
// bench/ratio_table.py takes the fastest as the ceiling.
void AddCopyCeiling(const std::string& prefix, size_t bytes);

}  // namespace bench
