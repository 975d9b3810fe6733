// ConvertRows: stored rows (8, 16 or 24 bits a pixel) into bottom-up DIB rows, padded to 4
// bytes, with the host's progress calls. The kernel is chosen once per call.
#include <cstring>

#include "PixelCodecs.h"
#include "PixelRowKernels.h"

namespace {

using RowKernel = void (*)(const uint8_t* source, size_t pixels, uint8_t* target);

// 8 and 24 bits are stored as the DIB wants them: a row is a copy of width x 1 or 3 bytes.
void Copy8(const uint8_t* source, size_t pixels, uint8_t* target) { std::memcpy(target, source, pixels); }
void Copy24(const uint8_t* source, size_t pixels, uint8_t* target) { std::memcpy(target, source, 3 * pixels); }
void Copy8Streaming(const uint8_t* source, size_t pixels, uint8_t* target) { CopyRowStreaming(source, pixels, target); }
void Copy24Streaming(const uint8_t* source, size_t pixels, uint8_t* target) {
    CopyRowStreaming(source, 3 * pixels, target);
}

// The DLL runs on any SSE2 processor: the best kernel this one has. A block far larger than the
// caches is written with streaming stores, which leave the bus to the conversion.
RowKernel ChooseKernel(int32_t bytesPerPixel, bool streaming) {
    if (bytesPerPixel == 2) {
#if defined(__wasm_simd128__)
        return Convert16To24Wasm;  // a module built with SIMD runs only where the browser has it
#endif
        if (HaveAvx2()) return streaming ? Convert16To24Avx2Streaming : Convert16To24Avx2;
        if (HaveSsse3()) return streaming ? Convert16To24Ssse3Streaming : Convert16To24Ssse3;
        if (HaveSse2()) return Convert16To24Sse2;
        return Convert16To24Portable;
    }
    if (bytesPerPixel == 1) return streaming ? Copy8Streaming : Copy8;
    return streaming ? Copy24Streaming : Copy24;
}

// Rows that lie back to back both in the row source and in the bits block (no padding on
// either side) are one run of pixels. Streamed row by row up to the last pixel before a whole
// line of the bits block (the rest goes with the next row), no line is written in part by two
// calls: a streaming store to part of a line costs a read of the rest. A pixel takes `in`
// bytes of the row source and `out` (1 or 3) of the bits; the kernel streams any run.
Outcome ConvertRunStreaming(const uint8_t* rowSource, size_t pixelsPerRow, int32_t height, uint8_t* bits,
                            RowKernel kernel, size_t in, size_t out, ProgressCallback progress, LONG_PTR userData) {
    // Pixel p starts a line when (bits + out x p) is a multiple of 64: p = first (mod 64), with
    // 3 x 43 = 1 (mod 64).
    const size_t inverse = out == 3 ? 43 : 1;
    const size_t first = ((64 - reinterpret_cast<uintptr_t>(bits) % 64) % 64) * inverse % 64;
    size_t done = 0;
    for (int32_t r = 0; r < height; ++r) {
        if (progress != nullptr && progress(r, height, userData) != 0) {
            const size_t rowsEnd = static_cast<size_t>(r) * pixelsPerRow;
            if (rowsEnd > done) kernel(rowSource + in * done, rowsEnd - done, bits + out * done);
            FinishStreamingStores();
            return Outcome::Stopped;
        }
        const size_t end = static_cast<size_t>(r + 1) * pixelsPerRow;
        const size_t to = r + 1 == height ? end : end < first ? 0 : first + (end - first) / 64 * 64;
        if (to > done) {
            kernel(rowSource + in * done, to - done, bits + out * done);
            done = to;
        }
    }
    FinishStreamingStores();
    if (progress != nullptr && progress(height, height, userData) != 0) return Outcome::Stopped;
    return Outcome::Done;
}

}  // namespace

Outcome ConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                    int32_t bytesPerPixel, uint8_t* bits, ProgressCallback progress, LONG_PTR userData,
                    size_t largeBlockBytes) {
    const size_t pixels = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t rowBytes = pixels * (bytesPerPixel == 1 ? 1u : 3u);
    const size_t fill = (4 - rowBytes % 4) % 4;
    const size_t blockBytes = (rowBytes + fill) * (height > 0 ? static_cast<size_t>(height) : 0);
    // A bits block far larger than the caches: nothing is gained by leaving it there.
    const bool streaming = blockBytes >= largeBlockBytes && rowBytes >= 256 && HaveSse2();
    const RowKernel kernel = ChooseKernel(bytesPerPixel, streaming);
    const size_t storedRowBytes = pixels * static_cast<size_t>(bytesPerPixel > 0 ? bytesPerPixel : 0);
    if (streaming && fill == 0 && rowLength > 0 && static_cast<size_t>(rowLength) == storedRowBytes) {
        // 8 and 24 bits: a run of bytes copied; 16 bits: a run of pixels converted.
        if (bytesPerPixel == 2)
            return ConvertRunStreaming(rowSource, pixels, height, bits, kernel, 2, 3, progress, userData);
        return ConvertRunStreaming(rowSource, rowBytes, height, bits, Copy8Streaming, 1, 1, progress, userData);
    }
    uint8_t* out = bits;
    for (int32_t r = 0; r < height; ++r) {
        if (progress != nullptr && progress(r, height, userData) != 0) {
            if (streaming) FinishStreamingStores();
            return Outcome::Stopped;
        }
        kernel(rowSource + static_cast<ptrdiff_t>(static_cast<int64_t>(r) * rowLength), pixels, out);
        if (fill != 0) std::memset(out + rowBytes, 0, fill);  // in WebAssembly a call even for none
        out += rowBytes + fill;
    }
    if (streaming) FinishStreamingStores();
    if (progress != nullptr && progress(height, height, userData) != 0) return Outcome::Stopped;
    return Outcome::Done;
}
