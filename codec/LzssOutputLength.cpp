// Counting what an LZSS stream yields, by the stop rules of ExpandLzss: a literal needs its byte,
// a reference both of its bytes, and a reference that would pass the limit counts to the limit.
#include "ExpandLzss.h"
#include "LzssFormat.h"

uint32_t LzssOutputLength(const uint8_t* input, uint32_t inputLength, uint32_t limit) {
    uint32_t i = 0, j = 0, flags = 0, bit = 0;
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
