// Counting what an LZSS stream yields, by the stop rules of ExpandLzss: a literal needs its byte,
// a reference both of its bytes, and a reference that would pass the limit counts to the limit.
//
// Whole groups first, while a group's bytes all exist and its most output (eight references of
// 18) stays within the limit, so that no stop rule can fire inside one; then token by token.
// The host measures a whole SZDD picture this way, so its speed is a good part of a decode's.
#include "ExpandLzss.h"
#include "LzssFormat.h"

namespace {

constexpr uint32_t kGroupInput = 1 + kLzssTokensPerFlagByte * kLzssReferenceSize;
constexpr uint32_t kGroupOutput = kLzssTokensPerFlagByte * kLzssMaxMatch;

}  // namespace

uint32_t LzssOutputLength(const uint8_t* input, uint32_t inputLength, uint32_t limit) {
    uint32_t i = 0, j = 0;
    while (inputLength - i >= kGroupInput && limit - j >= kGroupOutput) {
        const uint32_t flags = input[i++];
        if (flags == kLzssAllLiterals) {
            i += kLzssTokensPerFlagByte;
            j += kLzssTokensPerFlagByte;
            continue;
        }
        // A literal's byte stands where a reference's first byte would: the byte after it is
        // read and not counted.
        for (uint32_t k = 0; k < kLzssTokensPerFlagByte; ++k) {
            const uint32_t literal = (flags >> k) & 1u;
            const uint32_t length = LzssReferenceLength(input[i + 1]);
            j += literal != 0 ? 1 : length;
            i += kLzssReferenceSize - literal;
        }
    }
    uint32_t flags = 0, bit = 0;
    while (j < limit && i < inputLength) {
        if (bit == 0) flags = input[i++];
        if (LzssIsLiteral(flags, bit)) {
            if (i == inputLength) break;
            ++i;
            ++j;
        } else {
            if (inputLength - i < 2) break;
            const uint32_t length = LzssReferenceLength(input[i + 1]);
            i += 2;
            j = limit - j < length ? limit : j + length;
        }
        bit = (bit + 1) & 7u;
    }
    return j;
}
