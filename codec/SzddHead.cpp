// The expanded head of an SZDD container (SzddHead.h).
#include "SzddHead.h"

#include <cstring>

#include "ExpandLzss.h"
#include "SzddFormat.h"

void ExpandSzddHead(const uint8_t* container, uint32_t length, uint8_t (&head)[kSzddExpandedHeadSize]) {
    std::memset(head, 0, sizeof head);
    if (length <= kSzddStreamOffset) return;  // no stream byte: the head stays zero
    const uint32_t streamBytes = length - kSzddStreamOffset;
    ExpandLzss(container + kSzddStreamOffset, streamBytes < kSzddHeadStreamBytes ? streamBytes : kSzddHeadStreamBytes,
               head, kSzddExpandedHeadSize);
}
