// Copies for blocks far larger than the caches: the same bytes written with streaming stores,
// which write a line to memory without reading it first. The pixel expansion and the row
// conversion write their large outputs through these.
#pragma once

#include <cstddef>
#include <cstdint>

// `bytes` bytes from source to target, whole cache lines of the target with streaming stores (32
// bytes a store where the processor has AVX2, else 16) and the parts of lines at either end with
// plain ones, in one pass from the start. Only when HaveSse2(); FinishStreamingStores() after
// the last copy, before anything reads the target.
void CopyRowStreaming(const uint8_t* source, size_t bytes, uint8_t* target);
// `bytes` zero bytes at target, the same way.
void FillZerosStreaming(uint8_t* target, size_t bytes);
void FinishStreamingStores();
