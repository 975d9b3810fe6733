// The groups loop with SSSE3: the eight tokens of a group are worked out at once, then copied.
//
// One byte shuffle, chosen by the flag byte, puts each token's two bytes in a 16-bit lane (a
// literal's second byte is the next token's first, unused). From them, in every lane at once:
// the length, the output advance (1 for a literal), where each token starts in the output (a
// prefix sum of the advances), its distance back and where it reads. The copies are then one
// 16-byte move per token, a literal's from the input, a reference's from the output. A group
// with a reference from 1 to 15 back (which repeats bytes it writes itself) or longer than 16
// shuffles and moves a little more.

#include "ExpandLzssGroups.h"

#include "LzssCopies.h"

using namespace lzsscopies;

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>

namespace {

// What a flag byte says about its group: the shuffle that gathers each token's bytes, which
// lanes are literals, and how many input bytes the tokens take.
struct GroupPlan {
    alignas(16) uint8_t gather[16];
    alignas(16) uint16_t literal[8];
    alignas(16) uint16_t at[8];  // where each token starts in the input after the flag byte
    uint32_t inputBytes;
};

struct GroupPlans {
    GroupPlan plan[256];
};

constexpr GroupPlans MakeGroupPlans() {
    GroupPlans plans{};
    for (uint32_t flags = 0; flags < 256; ++flags) {
        uint32_t at = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            const bool literal = ((flags >> k) & 1u) != 0;
            plans.plan[flags].gather[2 * k] = static_cast<uint8_t>(at);
            plans.plan[flags].gather[2 * k + 1] = static_cast<uint8_t>(at + 1);  // at most 15
            plans.plan[flags].literal[k] = literal ? 0xFFFF : 0;
            plans.plan[flags].at[k] = static_cast<uint16_t>(at);
            at += literal ? 1 : 2;
        }
        plans.plan[flags].inputBytes = at;
    }
    return plans;
}

constexpr GroupPlans kGroupPlans = MakeGroupPlans();

// One group whose references all read from 16 or more back and are at most 16 long, its tokens
// worked out in lanes: one 16-byte move a token, a literal's from the input (its byte and the
// ones after it, which later tokens rewrite), a reference's from the output. The sources are
// picked in the lanes too (a branch would be as unpredictable as the text): as 32-bit offsets
// from out where the input lies close enough to the output for that (kNear, always on i686),
// as whole addresses otherwise.
template <bool kNear>
__attribute__((target("ssse3"))) inline void CopyPlannedGroup(uint8_t* out, const uint8_t* in, const GroupPlan& plan,
                                                             __m128i literal, __m128i starts, __m128i back) {
    alignas(16) uint16_t to[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(to), starts);
    // Offsets from their base: a literal's in the input, a reference's (negative) from out.
    const __m128i offset = _mm_or_si128(_mm_and_si128(literal, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.at))),
                                        _mm_andnot_si128(literal, _mm_sub_epi16(starts, back)));
    const __m128i sign = _mm_srai_epi16(offset, 15);
    const __m128i parts32[2] = {_mm_unpacklo_epi16(offset, sign), _mm_unpackhi_epi16(offset, sign)};
    const __m128i picks32[2] = {_mm_unpacklo_epi16(literal, literal), _mm_unpackhi_epi16(literal, literal)};
    // With 32-bit addresses every input lies within reach, modulo 2^32.
    if (kNear || sizeof(uintptr_t) == 4) {
        alignas(16) int32_t from[8];
        const auto inFromOut = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in) - reinterpret_cast<uintptr_t>(out));
        const __m128i inBase = _mm_set1_epi32(static_cast<int32_t>(inFromOut));
        for (int h = 0; h < 2; ++h) {
            _mm_store_si128(reinterpret_cast<__m128i*>(from + 4 * h),
                            _mm_add_epi32(parts32[h], _mm_and_si128(picks32[h], inBase)));
        }
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const uintptr_t source = reinterpret_cast<uintptr_t>(out) + static_cast<uintptr_t>(static_cast<intptr_t>(from[k]));
            Move<16>(out + to[k], reinterpret_cast<const uint8_t*>(source));
        }
        return;
    }
#if defined(__x86_64__)
    alignas(16) uintptr_t source[8];
    const __m128i inBase = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(in)));
    const __m128i outBase = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(out)));
    for (int h = 0; h < 2; ++h) {
        const __m128i sign32 = _mm_srai_epi32(parts32[h], 31);
        const __m128i parts[2] = {_mm_unpacklo_epi32(parts32[h], sign32), _mm_unpackhi_epi32(parts32[h], sign32)};
        const __m128i picks[2] = {_mm_unpacklo_epi32(picks32[h], picks32[h]), _mm_unpackhi_epi32(picks32[h], picks32[h])};
        for (int q = 0; q < 2; ++q) {
            const __m128i base = _mm_or_si128(_mm_and_si128(picks[q], inBase), _mm_andnot_si128(picks[q], outBase));
            _mm_store_si128(reinterpret_cast<__m128i*>(source + 4 * h + 2 * q), _mm_add_epi64(base, parts[q]));
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) Move<16>(out + to[k], reinterpret_cast<const uint8_t*>(source[k]));
#endif
}

// The shuffles that make a reference's first 16 bytes from 16 bytes holding its source:
// - from the 16 at its source, entry `back`: byte t is source byte t mod back (back 1..15), or
//   byte t (16 and more);
// - from the 16 the token before it stored, when its source lies within those: entry
//   17 + 16 x at + back, byte t is byte at + (t mod back), `at` being where the source begins.
struct RepeatShuffles {
    alignas(16) uint8_t shuffle[17 + 16 * 16][16];
};

constexpr uint32_t kChainedShuffles = 17;

constexpr RepeatShuffles MakeRepeatShuffles() {
    RepeatShuffles r{};
    for (uint32_t back = 1; back <= 16; ++back) {
        for (uint32_t t = 0; t < 16; ++t) r.shuffle[back][t] = static_cast<uint8_t>(t % back);
    }
    for (uint32_t at = 0; at < 16; ++at) {
        for (uint32_t back = 1; at + back <= 16; ++back) {
            for (uint32_t t = 0; t < 16; ++t)
                r.shuffle[kChainedShuffles + 16 * at + back][t] = static_cast<uint8_t>(at + t % back);
        }
    }
    return r;
}

constexpr RepeatShuffles kRepeatShuffles = MakeRepeatShuffles();

// Any other group: a reference from 1 to 15 back repeats the bytes before it, so its first 16
// bytes are its source's first `back` bytes shuffled into place, and its last two (lengths 17,
// 18) are read back from what it has just stored, `back` before them (2 back for 1).
//
// Where such a reference follows a reference of at most 16 bytes that holds its source (a run of
// one colour: every reference repeats the one before), the source is taken from the vector that
// reference stored rather than read back from memory, where the load would wait for the store.
__attribute__((target("ssse3"), noinline)) void CopyPlannedGroupWithRepeats(uint8_t* out, __m128i tokens, __m128i literal,
                                                                        __m128i advance, __m128i starts, __m128i ends,
                                                                        __m128i back) {
    alignas(16) int16_t from[8], tailFrom[8];
    alignas(16) uint16_t to[8], byteAt[8], bytes[8], shuffle[8];
    const __m128i sixteen = _mm_set1_epi16(16), two = _mm_set1_epi16(2);
    _mm_store_si128(reinterpret_cast<__m128i*>(from), _mm_sub_epi16(starts, back));
    _mm_store_si128(reinterpret_cast<__m128i*>(tailFrom),
                    _mm_sub_epi16(_mm_add_epi16(starts, sixteen), _mm_max_epi16(back, two)));
    _mm_store_si128(reinterpret_cast<__m128i*>(to), starts);
    _mm_store_si128(reinterpret_cast<__m128i*>(byteAt),
                    _mm_or_si128(_mm_andnot_si128(literal, ends), _mm_and_si128(literal, starts)));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), tokens);
    // Chained: a reference (not the group's first token) from 1..15 back whose source lies in
    // the token before it, itself a reference of at most 16 bytes.
    const __m128i previousAdvance = _mm_slli_si128(advance, 2);
    const __m128i previousIsReference = _mm_slli_si128(_mm_andnot_si128(literal, _mm_set1_epi16(-1)), 2);
    const __m128i tooFar = _mm_or_si128(_mm_cmpgt_epi16(back, previousAdvance), _mm_cmpgt_epi16(previousAdvance, sixteen));
    const __m128i chained = _mm_andnot_si128(
        literal, _mm_and_si128(previousIsReference, _mm_andnot_si128(tooFar, _mm_cmpgt_epi16(sixteen, back))));
    const __m128i chainedShuffle = _mm_add_epi16(
        _mm_add_epi16(_mm_set1_epi16(kChainedShuffles), _mm_slli_epi16(_mm_sub_epi16(previousAdvance, back), 4)), back);
    const __m128i ownShuffle = _mm_min_epi16(back, sixteen);
    _mm_store_si128(reinterpret_cast<__m128i*>(shuffle),
                    _mm_or_si128(_mm_and_si128(chained, chainedShuffle), _mm_andnot_si128(chained, ownShuffle)));
    const uint32_t chainedTokens = static_cast<uint32_t>(_mm_movemask_epi8(chained));
    __m128i previous = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m128i source = (chainedTokens >> (2 * k)) & 1u
                                   ? previous
                                   : _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + from[k]));
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kRepeatShuffles.shuffle[shuffle[k]]));
        previous = _mm_shuffle_epi8(source, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + to[k]), previous);
        Move<2>(out + to[k] + 16, out + tailFrom[k]);
        out[byteAt[k]] = static_cast<uint8_t>(bytes[k]);
    }
}

// Eight groups of eight literals from `in` (at the first flag byte), when all eight are such
// groups and the room allows.
inline bool LiteralBlockAhead(const uint8_t* in, const uint8_t* inLast, const uint8_t* out, const uint8_t* outLast) {
    return inLast - in >= 8 * 9 && outLast - out >= 8 * 8 &&
           (in[0] & in[9] & in[18] & in[27] & in[36] & in[45] & in[54] & in[63]) == 0xFF;
}

// A group of eight literals (in is at its flag byte) and the run of such groups after it (data
// that does not compress), eight groups at a time.
__attribute__((target("ssse3"))) inline void CopyLiteralRun(const uint8_t*& in, const uint8_t* inLast, uint8_t*& out,
                                                           const uint8_t* outLast) {
    Move<8>(out, in + 1);
    in += 9;
    out += 8;
    while (LiteralBlockAhead(in, inLast, out, outLast)) {
        for (int g = 0; g < 8; g += 2) {
            const __m128i pair = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 9 * g + 1)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 9 * g + 10)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * g), pair);
        }
        in += 8 * 9;
        out += 8 * 8;
    }
}

template <bool kNear>
__attribute__((target("ssse3"))) void ExpandGroups(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    const uintptr_t ring = cursor.ring;
    const __m128i lowNibble = _mm_set1_epi16(0x0F), minLength = _mm_set1_epi16(kMinLength);
    const __m128i one = _mm_set1_epi16(1), sixteen = _mm_set1_epi16(16);
    const __m128i lowByte = _mm_set1_epi16(0xFF), highNibble = _mm_set1_epi16(0xF00);
    const __m128i windowMask = _mm_set1_epi16(kWindowMask);
    while (in <= inLast && out <= outLast) {
        const uint32_t flags = *in;
        if (flags == 0xFF) {
            CopyLiteralRun(in, inLast, out, outLast);
            continue;
        }
        ++in;
        const GroupPlan& plan = kGroupPlans.plan[flags];
        const __m128i tokens = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(plan.gather)));
        const __m128i literal = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.literal));
        const __m128i length = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(tokens, 8), lowNibble), minLength);
        const __m128i advance = _mm_or_si128(_mm_andnot_si128(literal, length), _mm_and_si128(literal, one));
        const __m128i position =
            _mm_or_si128(_mm_and_si128(tokens, lowByte), _mm_and_si128(_mm_srli_epi16(tokens, 4), highNibble));
        // Where each token ends, relative to out: the running sum of the advances.
        __m128i ends = _mm_add_epi16(advance, _mm_slli_si128(advance, 2));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
        const __m128i starts = _mm_sub_epi16(ends, advance);
        // The window position before each token's start, and from it the distance back, 1..4096.
        const auto before = static_cast<int16_t>((reinterpret_cast<uintptr_t>(out) - ring) & kWindowMask);
        const __m128i back = _mm_add_epi16(
            _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(_mm_set1_epi16(before), starts), position), windowMask), one);
        // References from 1 to 15 back, and of 17 or 18 bytes (which compressors seldom write).
        const __m128i unusual = _mm_andnot_si128(
            literal, _mm_or_si128(_mm_cmpgt_epi16(sixteen, back), _mm_cmpgt_epi16(length, sixteen)));
        if (__builtin_expect(_mm_movemask_epi8(unusual) == 0, 1)) {
            CopyPlannedGroup<kNear>(out, in, plan, literal, starts, back);
        } else {
            CopyPlannedGroupWithRepeats(out, tokens, literal, advance, starts, ends, back);
        }
        in += plan.inputBytes;
        out += static_cast<uint16_t>(_mm_extract_epi16(ends, 7));
    }
    cursor.in = in;
    cursor.out = out;
}

// Whether every literal the loop may reach lies within 2^31 - 2^16 bytes of every output
// position it may write at (always, modulo 2^32, on i686).
bool InputNearOutput(const LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
#if defined(__x86_64__)
    constexpr intptr_t kReach = (intptr_t{1} << 31) - (intptr_t{1} << 16);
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
    if (InputNearOutput(cursor, inLast, outLast))
        ExpandGroups<true>(cursor, inLast, outLast);
    else
        ExpandGroups<false>(cursor, inLast, outLast);
}

__attribute__((target("ssse3"))) void ExpandFarGroupsSsse3Addresses(LzssGroupCursor& cursor, const uint8_t* inLast,
                                                                   const uint8_t* outLast) {
    ExpandGroups<false>(cursor, inLast, outLast);
}

#else
void ExpandFarGroupsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandFarGroups(cursor, inLast, outLast);
}
void ExpandFarGroupsSsse3Addresses(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandFarGroups(cursor, inLast, outLast);
}
#endif
