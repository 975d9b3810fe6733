/*
 * Expands LZSS and pixel streams and turns stored pixel rows into padded bitmap rows, all between
 * buffers the caller owns. The three LZSS expanders follow one token rule and differ in where they
 * look back: one keeps a separate 4096-byte ring, the other two turn ring positions into distances
 * within their own output. The pixel stream has its own token rule and refuses a copy that does
 * not fit, where the LZSS expanders cut it at the capacity. No state outlives a call, so the
 * functions can be called in any order.
 */
#include "CodecReferences.h"

#include "LzssFormat.h"

#include <cstring>

namespace reference {

// A token cut off by the end of the input produces nothing, while a reference that meets the
// output capacity is written up to it. Both are ordinary ends: the return value tells how much of
// the output is valid.
uint32_t ReferenceExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    uint8_t window[kLzssWindowSize];
    for (uint8_t& x : window) x = kLzssWindowFill;
    uint32_t w = kLzssFirstWritePosition, i = 0, j = 0, b = 0, flags = 0;
    while (j < outputCapacity && i < inputLength) {
        if (b == 0) flags = input[i++];
        if ((flags >> b) & 1) {  // literal
            if (i == inputLength) return j;
            const uint8_t x = input[i++];
            output[j++] = x;
            window[w] = x;
            w = (w + 1) & kLzssWindowMask;
            if (j == outputCapacity || i == inputLength) return j;
        } else {  // reference to an absolute window position
            if (inputLength - i < 2) return j;
            const uint32_t b0 = input[i], b1 = input[i + 1];
            i += 2;
            // The low byte and the high nibble of the second byte form a 12-bit ring position, and
            // the low nibble holds the length: EE F0 gives position 0xFEE and the shortest match.
            uint32_t p = b0 | ((b1 & 0xF0) << 4);
            for (uint32_t n = (b1 & 0x0F) + kLzssMinMatch; n > 0; --n) {
                // Reading and storing one byte per step lets a reference run into bytes it has
                // just written: with p one behind w, it repeats the last byte n times.
                const uint8_t x = window[p];
                p = (p + 1) & kLzssWindowMask;
                output[j++] = x;
                window[w] = x;
                w = (w + 1) & kLzssWindowMask;
                if (j == outputCapacity) return j;
            }
        }
        b = (b + 1) % kLzssTokensPerFlagByte;
    }
    return j;
}

void SimpleExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    uint32_t i = 0, j = 0;
    while (j < outputCapacity && i < inputLength) {
        const uint32_t flags = input[i++];
        for (uint32_t b = 0; b < kLzssTokensPerFlagByte && j < outputCapacity && i < inputLength; ++b) {
            if ((flags >> b) & 1) {
                output[j++] = input[i++];
                continue;
            }
            if (inputLength - i < 2) return;
            const uint32_t p = input[i] | ((input[i + 1] & 0xF0u) << 4);
            uint32_t n = (input[i + 1] & 0x0Fu) + kLzssMinMatch;
            i += 2;
            // The ring position of output byte j is (0xFF0 + j) mod 4096.
            const uint32_t distance = ((kLzssFirstWritePosition + j - p - 1) & kLzssWindowMask) + 1;
            if (n > outputCapacity - j) n = outputCapacity - j;
            // Source and target advance together, so the distance holds for the whole copy. While
            // j is below it, the source lies before the first output byte and the ring's initial
            // fill stands in.
            for (; n > 0; --n, ++j) output[j] = j >= distance ? output[j - distance] : kLzssWindowFill;
        }
    }
}

void PlainExpandLzss(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity) {
    uint32_t i = 0, j = 0;
    // Whole groups while a group's most output (8 x 18 bytes, and the 7 a move of 8 may pass a
    // reference's end) fits, and while 16 input bytes stay behind it: those yield at least 14
    // bytes, so the exact loop after it rewrites every byte a move passed the end by.
    while (inputLength - i >= 17 + 16 && outputCapacity - j >= 8 * kLzssMaxMatch + 7) {
        // The 17 input bytes the loop asks for are this flag byte and eight references of two
        // bytes, so no token in the group needs a check of its own.
        uint32_t flags = input[i++];
        if (flags == 0xFF) {
            std::memcpy(output + j, input + i, 8);
            i += 8;
            j += 8;
            continue;
        }
        for (uint32_t b = 0; b < kLzssTokensPerFlagByte; ++b, flags >>= 1) {
            if (flags & 1) {
                output[j++] = input[i++];
                continue;
            }
            const uint32_t p = input[i] | ((input[i + 1] & 0xF0u) << 4);
            const uint32_t n = (input[i + 1] & 0x0Fu) + kLzssMinMatch;
            i += 2;
            // With j = 5 and p = 0xFF2 this gives 3, and output[2] is indeed the byte stored at
            // 0xFF2. Taking 1 off before the mask and adding it after makes a reference to the
            // current write position 4096 back, not 0.
            const uint32_t distance = ((kLzssFirstWritePosition + j - p - 1) & kLzssWindowMask) + 1;
            uint8_t* dst = output + j;
            // A distance of 5 with a length of 4 needs a single move, whose first four bytes are
            // already out. A distance of 3 with a length of 6 repeats its own bytes and must go
            // byte by byte.
            if (distance <= j && (distance >= 8 || distance >= n)) {
                // Each move reads only bytes already out, or bytes past the reference's end
                // that later tokens rewrite; through a word, since the two may overlap.
                for (uint32_t t = 0; t < n; t += 8) {
                    uint64_t word;
                    std::memcpy(&word, dst + t - distance, 8);
                    std::memcpy(dst + t, &word, 8);
                }
            } else {
                for (uint32_t t = 0; t < n; ++t) dst[t] = j + t >= distance ? output[j + t - distance] : kLzssWindowFill;
            }
            j += n;
        }
    }
    // The fast loop stops only between groups, so the next input byte is a flag byte and b starts
    // at 0.
    uint32_t flags = 0, b = 0;
    while (j < outputCapacity && i < inputLength) {
        if (b == 0) flags = input[i++];
        if ((flags >> b) & 1) {
            if (i == inputLength) return;
            output[j++] = input[i++];
        } else {
            if (inputLength - i < 2) return;
            const uint32_t p = input[i] | ((input[i + 1] & 0xF0u) << 4);
            uint32_t n = (input[i + 1] & 0x0Fu) + kLzssMinMatch;
            i += 2;
            const uint32_t distance = ((kLzssFirstWritePosition + j - p - 1) & kLzssWindowMask) + 1;
            if (n > outputCapacity - j) n = outputCapacity - j;
            for (; n > 0; --n, ++j) output[j] = j >= distance ? output[j - distance] : kLzssWindowFill;
        }
        b = (b + 1) & 7u;
    }
}

uint32_t ReferenceExpandPixelStream(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable,
                                    uint8_t* output, int32_t outputCapacity) {
    if (inputLength <= 0 || outputCapacity < 0) return 0;
    const uint64_t length = static_cast<uint64_t>(inputLength);
    const uint64_t available = inputAvailable;
    const uint64_t capacity = static_cast<uint64_t>(outputCapacity);
    uint64_t i = 0, j = 0;
    // A token has to start before inputLength, but its later bytes may lie past that as long as
    // they are within inputAvailable.
    while (i < length) {
        if (i >= available) break;
        const uint8_t b = input[i];
        if (b != 0) {  // literal
            if (j == capacity) break;
            output[j++] = b;
            i += 1;
            continue;
        }
        if (i + 2 > available) break;
        const uint32_t n = input[i + 1];
        if (n == 0) {  // literal zero
            if (j == capacity) break;
            output[j++] = 0;
            i += 2;
            continue;
        }
        if (i + 4 > available) break;
        const uint64_t d = input[i + 2] + 256u * input[i + 3];
        if (j + n > capacity || d > j) break;
        // Whole 4-byte units first, each read as it stands before it is stored, then the rest
        // byte by byte.
        const uint64_t from = j - d;
        uint32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            // Units and single bytes are not interchangeable: at a distance below 4, a unit also
            // picks up bytes from j onward as the buffer held them before the store.
            uint8_t unit[4];
            for (uint32_t t = 0; t < 4; ++t) unit[t] = output[from + k + t];
            for (uint32_t t = 0; t < 4; ++t) output[j + k + t] = unit[t];
        }
        for (; k < n; ++k) output[j + k] = output[from + k];
        j += n;
        i += 4;
    }
    return static_cast<uint32_t>(j);
}

void ReferenceConvertRow(const uint8_t* source, size_t width, int32_t bytesPerPixel, uint8_t* target) {
    for (size_t x = 0; x < width; ++x) {
        if (bytesPerPixel == 1) {
            target[x] = source[x];
        } else if (bytesPerPixel == 2) {
            // The pixel is read low byte first, and its fields go out from the highest bits down:
            // 0x8421 becomes 128, 128, 128. A full field of 31 gives 248, not 255.
            const uint32_t v = source[2 * x] | static_cast<uint32_t>(source[2 * x + 1]) << 8;
            target[3 * x] = static_cast<uint8_t>(((v >> 11) & 31) * 8);
            target[3 * x + 1] = static_cast<uint8_t>(((v >> 6) & 31) * 8);
            target[3 * x + 2] = static_cast<uint8_t>(((v >> 1) & 31) * 8);
        } else {
            target[3 * x] = source[3 * x];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x + 2];
        }
    }
}

void ReferenceConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                          int32_t bytesPerPixel, uint8_t* bits) {
    const size_t w = static_cast<size_t>(width);
    const size_t outRow = w * (bytesPerPixel == 1 ? 1 : 3);
    // Five 24-bit pixels take 15 bytes and get a stride of 16, so one zero byte ends each row.
    // Source rows are rowLength apart, independently of this stride.
    const size_t stride = (outRow + 3) & ~size_t{3};
    for (size_t r = 0; r < static_cast<size_t>(height); ++r) {
        uint8_t* o = bits + r * stride;
        ReferenceConvertRow(rowSource + r * static_cast<size_t>(rowLength), w, bytesPerPixel, o);
        for (size_t k = outRow; k < stride; ++k) o[k] = 0;
    }
}

}  // namespace reference
