// The CP2 compressed pixel block and the conversion of stored rows into DIB rows.
//
// Token stream: b (01-FF) a literal byte; 00 00 a zero byte; 00 n d0 d1 (n 1-255) copies n
// bytes starting d = d0 | d1 << 8 bytes back. A copy moves whole 4-byte units first, each unit
// read as it stands before it is stored, then its last 1-3 bytes one at a time. From 4 bytes
// back or more that is a plain forward copy; from 1-3 bytes back a unit also reads bytes of
// its own target that still hold what the zero-filled row source held. Files were written
// for that rule, so the fast paths below reproduce it byte for byte.
#include "PixelCodecs.h"

#include <cstring>

#include "PixelRowConversion.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <tmmintrin.h>
#define VELMORIN_X86 1
#endif

namespace {

// n bytes to target from target - distance, by the copy rule; distance <= bytes already output.
void CopyBack(uint8_t* target, uint32_t distance, uint32_t n) {
    if (distance == 0) return;  // every byte is stored back where it was read
    if (distance >= n) {
        std::memcpy(target, target - distance, n);  // source and target apart
        return;
    }
    if (distance >= 4) {
        // A forward copy of a pattern of period `distance`: each round copies the longest
        // stretch whose source is already final, doubling what is done.
        uint32_t done = 0;
        while (done < n) {
            uint32_t len = done + distance;
            if (len > n - done) len = n - done;
            std::memcpy(target + done, target - distance, len);
            done += len;
        }
        return;
    }
    // 1 to 3 bytes back: the units read part of their own target before it is stored.
    const uint8_t* source = target - distance;
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        uint8_t unit[4];
        std::memcpy(unit, source + k, 4);
        std::memcpy(target + k, unit, 4);
    }
    for (; k < n; ++k) target[k] = source[k];
}

}  // namespace

void ExpandPixelStream(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable,
                       uint8_t* output, int32_t outputCapacity) {
    if (inputLength <= 0 || outputCapacity <= 0) return;
    const auto streamLength = static_cast<uint32_t>(inputLength);
    // Tokens begin before both the stream's length and the bytes that exist; a token's later
    // bytes must exist too.
    const uint32_t starts = streamLength < inputAvailable ? streamLength : inputAvailable;
    const auto capacity = static_cast<uint32_t>(outputCapacity);
    uint32_t i = 0, j = 0;
    while (i < starts) {
        if (input[i] != 0) {
            // A run of literals up to the next zero byte, cut at the capacity.
            uint32_t end = i + 1;
            while (end < starts && input[end] != 0) ++end;
            uint32_t run = end - i;
            const uint32_t room = capacity - j;
            if (room == 0) return;
            if (run > room) run = room;
            std::memcpy(output + j, input + i, run);
            j += run;
            i += run;
            if (j == capacity) return;  // no token after this one can write
            continue;
        }
        if (i + 1 >= inputAvailable) return;  // the token is cut off by the end of the data
        const uint32_t n = input[i + 1];
        if (n == 0) {
            if (j == capacity) return;
            output[j++] = 0;
            i += 2;
            continue;
        }
        if (i + 3 >= inputAvailable) return;
        const uint32_t d = input[i + 2] | (static_cast<uint32_t>(input[i + 3]) << 8);
        if (n > capacity - j) return;  // nothing of a copy that would not fit
        if (d > j) return;             // reaches before the start of the output: damaged
        CopyBack(output + j, d, n);
        j += n;
        i += 4;
    }
}

void Convert16To24Portable(const uint8_t* source, size_t pixels, uint8_t* target) {
    for (size_t x = 0; x < pixels; ++x) {
        const uint32_t w = source[2 * x] | (static_cast<uint32_t>(source[2 * x + 1]) << 8);
        target[3 * x] = static_cast<uint8_t>((w >> 8) & 0xF8);      // bits 11-15, x 8
        target[3 * x + 1] = static_cast<uint8_t>((w >> 3) & 0xF8);  // bits 6-10, x 8
        target[3 * x + 2] = static_cast<uint8_t>((w << 2) & 0xF8);  // bits 1-5, x 8
    }
}

#if defined(VELMORIN_X86)
bool HaveSsse3() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & bit_SSSE3) != 0;
}

__attribute__((target("ssse3"))) void Convert16To24Ssse3(const uint8_t* source, size_t pixels, uint8_t* target) {
    const __m128i f8 = _mm_set1_epi16(0xF8);
    // Eight pixels make 24 bytes: byte 3p + c comes from bg (blue at 2p, green at 2p + 1) or
    // from r (red at 2p); -1 selects zero.
    const __m128i bgLow = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m128i rLow = _mm_setr_epi8(-1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1);
    const __m128i bgHigh = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rHigh = _mm_setr_epi8(-1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * x));
        const __m128i b = _mm_and_si128(_mm_srli_epi16(w, 8), f8);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(w, 3), f8);
        const __m128i r = _mm_and_si128(_mm_slli_epi16(w, 2), f8);
        const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        const __m128i low = _mm_or_si128(_mm_shuffle_epi8(bg, bgLow), _mm_shuffle_epi8(r, rLow));
        const __m128i high = _mm_or_si128(_mm_shuffle_epi8(bg, bgHigh), _mm_shuffle_epi8(r, rHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 3 * x), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + 3 * x + 16), high);
    }
    Convert16To24Portable(source + 2 * x, pixels - x, target + 3 * x);
}
#else
bool HaveSsse3() { return false; }
void Convert16To24Ssse3(const uint8_t* source, size_t pixels, uint8_t* target) {
    Convert16To24Portable(source, pixels, target);
}
#endif

int32_t ConvertRows(const uint8_t* rowSource, int32_t width, int32_t height, int32_t rowLength,
                    int32_t bytesPerPixel, uint8_t* bits, ProgressCallback progress, LONG_PTR userData) {
    const size_t pixels = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t rowBytes = pixels * (bytesPerPixel == 1 ? 1u : 3u);
    const size_t fill = (4 - rowBytes % 4) % 4;
    // Chosen once per call: the DLL runs on any SSE2 processor.
    const bool ssse3 = bytesPerPixel == 2 && HaveSsse3();
    uint8_t* out = bits;
    for (int32_t r = 0; r < height; ++r) {
        if (progress != nullptr && progress(r, height, userData) != 0) return RESULT_ABORTED;
        const uint8_t* row = rowSource + static_cast<ptrdiff_t>(static_cast<int64_t>(r) * rowLength);
        if (bytesPerPixel == 2) {
            if (ssse3)
                Convert16To24Ssse3(row, pixels, out);
            else
                Convert16To24Portable(row, pixels, out);
        } else {
            std::memcpy(out, row, rowBytes);  // 8 and 24 bits are stored as the DIB wants them
        }
        std::memset(out + rowBytes, 0, fill);
        out += rowBytes + fill;
    }
    if (progress != nullptr && progress(height, height, userData) != 0) return RESULT_ABORTED;
    return RESULT_OK;
}
