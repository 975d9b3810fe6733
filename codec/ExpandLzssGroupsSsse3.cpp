// The lane loop of ExpandLzss (ExpandLzssLanes.h) for x86 processors with SSSE3.

#include "ExpandLzssGroups.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>

// The attribute enables SSSE3 for the marked functions alone, so the rest of the file needs no
// special build flag.
#define VELMORIN_LANES __attribute__((target("ssse3")))

namespace {
VELMORIN_LANES inline __m128i ShuffleBytes(__m128i bytes, __m128i order) { return _mm_shuffle_epi8(bytes, order); }
}  // namespace

#include "ExpandLzssLanes.h"

namespace {

// Whether every literal the loop may reach lies within 2^31 - 2^16 bytes of every output
// position it may write at (always, modulo 2^32, on i686).
bool InputNearOutput(const LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
#if defined(__x86_64__)
    // 2147418112: the 65536 held back from the int32_t range leaves room for the token offsets
    // added within a group.
    constexpr intptr_t kReach = (intptr_t{1} << 31) - (intptr_t{1} << 16);
    // Both pointers only advance, so input minus output is least with the first input against the
    // last output, and greatest the other way round.
    const auto lowest = reinterpret_cast<intptr_t>(cursor.in) - reinterpret_cast<intptr_t>(outLast);
    const auto highest = reinterpret_cast<intptr_t>(inLast) - reinterpret_cast<intptr_t>(cursor.out);
    return lowest > -kReach && highest < kReach;
#else
    (void)cursor, (void)inLast, (void)outLast;
    return true;
#endif
}

}  // namespace

__attribute__((target("ssse3"))) void ExpandFarGroupsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast,
                                                          const uint8_t* outLast) {
    // Tested once per call, not per group; the near form also lets CopyRepeatGroup take the short
    // repeats.
    if (InputNearOutput(cursor, inLast, outLast))
        ExpandGroups<true>(cursor, inLast, outLast);
    else
        ExpandGroups<false>(cursor, inLast, outLast);
}

// Skips the distance test, so groups with repeats go to CopyPlannedGroupWithRepeats even when
// input and output are close.
__attribute__((target("ssse3"))) void ExpandFarGroupsSsse3Addresses(LzssGroupCursor& cursor, const uint8_t* inLast,
                                                                   const uint8_t* outLast) {
    ExpandGroups<false>(cursor, inLast, outLast);
}

#else
// Other processors keep both names, forwarding cursor and limits unchanged.
void ExpandFarGroupsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandFarGroups(cursor, inLast, outLast);
}
void ExpandFarGroupsSsse3Addresses(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandFarGroups(cursor, inLast, outLast);
}
#endif
