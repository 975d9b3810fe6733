// ConvertRows: stored rows (8, 16 or 24 bits a pixel) into bottom-up DIB rows, padded to 4
// bytes, with the host's progress calls. The kernel is chosen once per call.
#include <cstring>

#include "PixelCodecs.h"
#include "PixelRowKernels.h"

namespace {

// A bits block this big is far larger than the caches: nothing is gained by leaving it there.
constexpr size_t kStreamingBlockBytes = size_t{32} << 20;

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
        if (HaveAvx2()) return streaming ? Convert16To24Avx2Streaming : Convert16To24Avx2;
        if (HaveSsse3()) return streaming ? Convert16To24Ssse3Streaming : Convert16To24Ssse3;
        if (HaveSse2()) return Convert16To24Sse2;
        return Convert16To24Portable;
    }
    if (bytesPerPixel == 1) return streaming ? Copy8Streaming : Copy8;
    return streaming ? Copy24Streaming : Copy24;
}

// 8 and 24-bit rows that lie back to back both in the row source and in the bits block are one
// run of bytes. Streamed row by row up to the last whole line each row reaches (the rest goes
// with the next row), no line is written in part by two copies: a streaming store to part of
// a line costs a read of the rest.
Outcome CopyRunStreaming(const uint8_t* rowSource, size_t rowBytes, int32_t height, uint8_t* bits,
                         ProgressCallback progress, LONG_PTR userData) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(bits);
    size_t done = 0;
    for (int32_t r = 0; r < height; ++r) {
        if (progress != nullptr && progress(r, height, userData) != 0) {
            const size_t rowsEnd = static_cast<size_t>(r) * rowBytes;
            if (rowsEnd > done) std::memcpy(bits + done, rowSource + done, rowsEnd - done);
            FinishStreamingStores();
            return Outcome::Stopped;
        }
        const size_t end = static_cast<size_t>(r + 1) * rowBytes;
        const size_t to = r + 1 == height ? end : static_cast<size_t>(((base + end) & ~uintptr_t{63}) - base);
        if (to > done) {
            CopyRowStreaming(rowSource + done, to - done, bits + done);
            done = to;
        }
    }
    FinishStreamingStores();
    if (progress != nullptr && progress(height, height, userData) != 0) return Outcome::Stopped;
    return Outcome::Done;
}

}  // namespace

Outcome ConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                    int32_t bytesPerPixel, uint8_t* bits, ProgressCallback progress, LONG_PTR userData) {
    const size_t pixels = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t rowBytes = pixels * (bytesPerPixel == 1 ? 1u : 3u);
    const size_t fill = (4 - rowBytes % 4) % 4;
    const size_t blockBytes = (rowBytes + fill) * (height > 0 ? static_cast<size_t>(height) : 0);
    const bool streaming = blockBytes >= kStreamingBlockBytes && rowBytes >= 256 && HaveSse2();
    if (streaming && bytesPerPixel != 2 && fill == 0 && static_cast<int64_t>(rowLength) == static_cast<int64_t>(rowBytes))
        return CopyRunStreaming(rowSource, rowBytes, height, bits, progress, userData);
    const RowKernel kernel = ChooseKernel(bytesPerPixel, streaming);
    uint8_t* out = bits;
    for (int32_t r = 0; r < height; ++r) {
        if (progress != nullptr && progress(r, height, userData) != 0) {
            if (streaming) FinishStreamingStores();
            return Outcome::Stopped;
        }
        kernel(rowSource + static_cast<ptrdiff_t>(static_cast<int64_t>(r) * rowLength), pixels, out);
        std::memset(out + rowBytes, 0, fill);
        out += rowBytes + fill;
    }
    if (streaming) FinishStreamingStores();
    if (progress != nullptr && progress(height, height, userData) != 0) return Outcome::Stopped;
    return Outcome::Done;
}
