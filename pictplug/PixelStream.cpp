// The CP2 compressed pixel block: the token rule, in place or through a cached stage.
//
// Token stream: b (01-FF) a literal byte; 00 00 a zero byte; 00 n d0 d1 (n 1-255) copies n
// bytes starting d = d0 | d1 << 8 bytes back by the copy rule (PixelCopies.h). Files were
// written for that rule, so the fast copies reproduce it byte for byte.
#include <cstring>

#include "Holders.h"
#include "PixelCodecs.h"
#include "PixelCopies.h"
#include "PixelRowKernels.h"
#include "WordAccess.h"

namespace {

using pixelcopies::CopyBack;

// Where the expansion writes: output positions from `base` on live at `window`. In place,
// window is the output and base 0. Staged, window is a buffer in the cache that is written out
// behind the expansion. A copy's rule reads what its target held: in place over zeros, from the
// target itself; staged, or in place over memory that held anything else (kHeldZeros), the bytes
// not yet produced are taken as the row source's zeros, never read.
struct Destination {
    uint8_t* window;
    uint32_t base;
};

struct Cursor {
    uint32_t i = 0, j = 0;
};

// Tokens begin before both the stream's length and the bytes that exist; a token's later
// bytes must exist too. inputLength is above 0.
inline uint32_t TokenStarts(int32_t inputLength, uint32_t inputAvailable) {
    const auto streamLength = static_cast<uint32_t>(inputLength);
    return streamLength < inputAvailable ? streamLength : inputAvailable;
}

// Decodes tokens from cursor.i while the output position is below `pause`. Returns true when it
// paused there, false when the expansion has ended. The window must have room up to the pause
// plus 264 bytes: a token writes at most 255 bytes, a run of literals at most 8 at a time.
template <bool kHeldZeros>
bool ExpandTokens(const uint8_t* input, uint32_t starts, uint32_t inputAvailable, uint32_t capacity,
                  const Destination& to, uint32_t pause, Cursor& cursor) {
    uint32_t i = cursor.i, j = cursor.j;
    bool paused = false;
    while (i < starts) {
        if (j >= pause) {
            paused = true;
            break;
        }
        uint8_t* const at = to.window + (j - to.base);
        const uint8_t b = input[i];
        if (b != 0) {
            if (starts - i >= 8 && capacity - j >= 8) {
                // Up to eight literals at once, those before the first zero byte: all eight
                // bytes are stored, those past the run with what they held.
                const uint64_t v = Load64(input + i);
                const uint64_t zeros = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
                const uint32_t run = zeros == 0 ? 8u : static_cast<uint32_t>(__builtin_ctzll(zeros)) / 8;
                const uint64_t mask = run == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * run)) - 1;
                Store64(at, (v & mask) | (Load64(at) & ~mask));
                i += run;
                j += run;
                continue;
            }
            if (j == capacity) break;
            *at = b;
            ++j;
            ++i;
            continue;
        }
        if (i + 1 >= inputAvailable) break;  // the token is cut off by the end of the data
        const uint32_t n = input[i + 1];
        if (n == 0) {
            if (j == capacity) break;
            *at = 0;
            ++j;
            i += 2;
            continue;
        }
        if (i + 3 >= inputAvailable) break;
        const uint32_t d = input[i + 2] | (static_cast<uint32_t>(input[i + 3]) << 8);
        if (n > capacity - j) break;  // nothing of a copy that would not fit
        if (d > j) break;             // reaches before the start of the output: damaged
        if (kHeldZeros && d >= n && n <= 16 && capacity - j >= 16) {
            // A short copy that does not overlap itself: one 16-byte move, whatever n is. The bytes
            // past n are taken as zeros, never read, and rewritten or cleared later.
            Move<16>(at, at - d);
        } else if (d != 0)
            CopyBack<kHeldZeros>(at, d, n);
        else if (kHeldZeros)
            std::memset(at, 0, n);  // from 0 back every byte keeps what it held: a zero
        j += n;
        i += 4;
    }
    cursor.i = i;
    cursor.j = j;
    return paused;
}

// The last 64 KiB of output a back-copy may reach, the room beyond a pause, and the stage.
constexpr uint32_t kHistoryBytes = 65536;  // a back-copy reaches at most 65535 bytes back
constexpr uint32_t kTokenRoom = 512;       // beyond the pause: what one token may write, and more
constexpr uint32_t kStageBytes = 512 * 1024;
// The stage is written out every 512 bytes or so: the streaming stores then drain while the next
// tokens are expanded, where a stage written out when full waits for them (on an Intel Xeon
// whose streaming stores are no faster than plain ones, 1.5x as fast).
constexpr uint32_t kWriteOutBytes = 512;

}  // namespace

void ExpandPixelStreamStaged(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable, uint8_t* output,
                             int32_t outputCapacity, uint8_t* stage, uint32_t stageBytes) {
    if (outputCapacity <= 0) return;
    const auto capacity = static_cast<uint32_t>(outputCapacity);
    uint32_t written = 0;  // output bytes already written out of the stage
    if (inputLength > 0) {
        const uint32_t starts = TokenStarts(inputLength, inputAvailable);
        Cursor cursor;
        Destination to{stage, 0};
        for (;;) {
            const uint32_t stageEnd = to.base + (stageBytes - kTokenRoom);
            const uint32_t pause = stageEnd - cursor.j > kWriteOutBytes ? cursor.j + kWriteOutBytes : stageEnd;
            const bool paused = ExpandTokens<true>(input, starts, inputAvailable, capacity, to, pause, cursor);
            // Whole lines of the output only, while more follows: a streaming store to part of a
            // line costs a read of the rest.
            uint32_t end = cursor.j;
            if (paused) end -= static_cast<uint32_t>((reinterpret_cast<uintptr_t>(output) + end) % 64);
            CopyRowStreaming(stage + (written - to.base), end - written, output + written);
            written = end;
            if (!paused) break;
            if (cursor.j < stageEnd) continue;
            // The last 64 KiB go to the front of the stage: every later copy reads from there. They
            // include the bytes not yet written out.
            const uint32_t from = cursor.j - kHistoryBytes;
            std::memmove(stage, stage + (from - to.base), kHistoryBytes);
            to.base = from;
        }
    }
    // What the stream did not reach is the row source's zeros, written in the same pass.
    FillZerosStreaming(output + written, capacity - written);
    FinishStreamingStores();
}

void ExpandPixelStream(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable,
                       uint8_t* output, int32_t outputCapacity) {
    if (inputLength <= 0 || outputCapacity <= 0) return;
    const auto capacity = static_cast<uint32_t>(outputCapacity);
    Cursor cursor;
    ExpandTokens<false>(input, TokenStarts(inputLength, inputAvailable), inputAvailable, capacity,
                        Destination{output, 0}, capacity, cursor);
}

void ExpandRowSource(const uint8_t* input, int32_t inputLength, uint32_t inputAvailable, uint8_t* rowSource,
                     int32_t size, size_t largeBlockBytes) {
    if (size <= 0) return;
    // A row source far larger than the caches is expanded through a stage that stays in the
    // cache and is written out with streaming stores, zeros and all: each line of it is written
    // once, never read back from memory. The back-copies read the stage.
    if (static_cast<size_t>(size) >= largeBlockBytes && HaveSse2()) {
        WorkBufferHolder stage(kStageBytes);
        if (stage.Allocated()) {
            ExpandPixelStreamStaged(input, inputLength, inputAvailable, rowSource, size, stage.Get(), kStageBytes);
            return;
        }
    }
    // In place over what the memory held: the expansion takes its targets as zeros, then the
    // rest is cleared. Each byte is written once either way.
    const auto capacity = static_cast<uint32_t>(size);
    Cursor cursor;
    if (inputLength > 0)
        ExpandTokens<true>(input, TokenStarts(inputLength, inputAvailable), inputAvailable, capacity,
                           Destination{rowSource, 0}, capacity, cursor);
    std::memset(rowSource + cursor.j, 0, capacity - cursor.j);
}
