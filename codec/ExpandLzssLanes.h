// The lane loop of ExpandLzss: the eight tokens of a group are worked out at once, then copied.
//
// One byte shuffle, chosen by the flag byte, puts each token's two bytes in a 16-bit lane (a
// literal's second byte is the next token's first, unused). From them, in every lane at once:
// the length, the output advance (1 for a literal), where each token starts in the output (a
// prefix sum of the advances), its distance back and where it reads. The copies are then one
// 16-byte move per token, a literal's from the input, a reference's from the output. A group
// with references from 1 to 15 back (which repeat bytes just written: two or more, or one that
// repeats its own bytes) takes its sources from registers where it can; one with a reference
// longer than 16 shuffles and moves a little more.
// Groups of eight literals (data that does not compress) are copied up to eight at a time.
//
// Written once over the names of the SSE intrinsics: ExpandLzssGroupsSsse3.cpp compiles it for
// x86 with SSSE3, ExpandLzssGroupsWasm.cpp for WebAssembly SIMD over emscripten's SSE headers,
// where each intrinsic used here is one SIMD128 instruction. The file that includes it first
// includes its intrinsics and defines VELMORIN_LANES (the attributes of the lane functions) and
// ShuffleBytes(bytes, order): a byte shuffle whose order bytes are each below 16 or 0x80 (a zero).
#pragma once

#include "ExpandLzssGroups.h"

#include "LzssCopies.h"

using namespace lzsscopies;

namespace {

// Lanes stored to a small array are read back with scalar loads: left to itself the compiler
// turns those reads into lane extracts, which all queue on one shuffle port.
template <typename T>
inline void ReadBackFromMemory(T* lanes) {
    asm volatile("" : : "r"(lanes) : "memory");
}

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

// One group whose references are at most 16 long and read only bytes written before them (from 16
// or more back, all but at most one), its tokens worked out in lanes: one 16-byte move a token, a
// literal's from the input (its byte and the ones after it, which later tokens rewrite), a
// reference's from the output. The sources are picked in the lanes too (a branch would be as
// unpredictable as the text): as 32-bit offsets from out where the input lies close enough to the
// output for that (kNear, always on i686), as whole addresses otherwise.
template <bool kNear>
VELMORIN_LANES inline void CopyPlannedGroup(uint8_t* out, const uint8_t* in, const GroupPlan& plan,
                                                             __m128i literal, __m128i starts, __m128i back) {
    alignas(16) uint16_t to[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(to), starts);
    ReadBackFromMemory(to);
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
        ReadBackFromMemory(from);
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

// The shuffles that make a reference's first 16 bytes, in pairs: one from its own load, one
// from the vector the token before it stored, the other of each pair all zeros (0x80).
// CopyRepeatGroup takes both of an entry and joins them; CopyPlannedGroupWithRepeats the one
// that is not zeros:
// - entries 0..16 take the load: entry b < 16, byte t is load byte t mod b (a reference from
//   1 to 15 back, its load holding its `back` source bytes first); entry 16 takes it as it is
//   (a literal, or a reference from 16 or more back);
// - entry 17 + 16 x at + b takes the token before: byte t is its byte at + (t mod b), `at`
//   being where the source begins in it.
struct RepeatShuffles {
    alignas(16) uint8_t entry[17 + 16 * 16][2][16];  // [own, before]
};

constexpr uint32_t kChainedEntries = 17;

constexpr RepeatShuffles MakeRepeatShuffles() {
    RepeatShuffles r{};
    for (auto& e : r.entry) {
        for (uint32_t t = 0; t < 16; ++t) e[0][t] = e[1][t] = 0x80;
    }
    for (uint32_t back = 1; back <= 16; ++back) {
        for (uint32_t t = 0; t < 16; ++t) r.entry[back][0][t] = static_cast<uint8_t>(t % back);
    }
    for (uint32_t at = 0; at < 16; ++at) {
        for (uint32_t back = 1; at + back <= 16; ++back) {
            for (uint32_t t = 0; t < 16; ++t)
                r.entry[kChainedEntries + 16 * at + back][1][t] = static_cast<uint8_t>(at + t % back);
        }
    }
    return r;
}

constexpr RepeatShuffles kRepeatShuffles = MakeRepeatShuffles();

// A group with a reference longer than 16 bytes, or with references from 1 to 15 back that
// CopyPlannedGroup does not take, when the input lies far from the output (CopyRepeatGroup
// takes the other groups with such references). A
// reference from 1 to 15 back repeats the bytes before it, so its first 16
// bytes are its source's first `back` bytes shuffled into place, and its last two (lengths 17,
// 18) are read back from what it has just stored, `back` before them (2 back for 1).
//
// Where such a reference follows a reference of at most 16 bytes that holds its source (a run of
// one colour: every reference repeats the one before), the source is taken from the vector that
// reference stored rather than read back from memory, where the load would wait for the store.
VELMORIN_LANES __attribute__((noinline)) void CopyPlannedGroupWithRepeats(uint8_t* out, __m128i tokens, __m128i literal,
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
        _mm_add_epi16(_mm_set1_epi16(kChainedEntries), _mm_slli_epi16(_mm_sub_epi16(previousAdvance, back), 4)), back);
    const __m128i ownShuffle = _mm_min_epi16(back, sixteen);
    // Byte offsets into the table: entries are 32 bytes, the second half the one from the token before.
    _mm_store_si128(reinterpret_cast<__m128i*>(shuffle),
                    _mm_or_si128(_mm_slli_epi16(_mm_or_si128(_mm_and_si128(chained, chainedShuffle),
                                                             _mm_andnot_si128(chained, ownShuffle)),
                                                5),
                                 _mm_and_si128(chained, sixteen)));
    const uint32_t chainedTokens = static_cast<uint32_t>(_mm_movemask_epi8(chained));
    __m128i previous = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m128i source = (chainedTokens >> (2 * k)) & 1u
                                   ? previous
                                   : _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + from[k]));
        const __m128i order = _mm_load_si128(
            reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(kRepeatShuffles.entry) + shuffle[k]));
        previous = ShuffleBytes(source, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + to[k]), previous);
        Move<2>(out + to[k] + 16, out + tailFrom[k]);
        out[byteAt[k]] = static_cast<uint8_t>(bytes[k]);
    }
}

// What a repeat group leaves for the next one: the 16 bytes its last token stored and that
// token's length (0 when the group before was of another kind).
struct RepeatCarry {
    __m128i bytes;
    uint32_t length;
};

// A group with a reference from 1 to 15 back and none longer than 16, its input near its
// output (32-bit offsets, as in CopyPlannedGroup). Such a reference repeats bytes just
// written, most often by the tokens just before it; read back from memory they would wait for
// those stores to land. So it takes its source, in this order:
// - from the input, when the `back` tokens before it in the group are literals (a pixel, then
//   its repeats);
// - from the vector the token before stored, when that holds it (a run of one colour: each
//   reference repeats the one before), the group's first token from the last group's last;
// - else from the output.
// Every token is then one load (a literal's from the input), two shuffles and one 16-byte
// store, with no branch on its kind.
VELMORIN_LANES __attribute__((noinline)) RepeatCarry CopyRepeatGroup(uint8_t* out, const uint8_t* in,
                                                                      const GroupPlan& plan, __m128i literal,
                                                                      __m128i advance, __m128i starts, __m128i back,
                                                                      RepeatCarry carry) {
    alignas(16) int32_t from[8];
    alignas(16) uint16_t to[8], entryAt[8];
    const __m128i one = _mm_set1_epi16(1), sixteen = _mm_set1_epi16(16);
    const __m128i nearReference = _mm_andnot_si128(literal, _mm_cmpgt_epi16(sixteen, back));
    // How many literals come just before each token in the group: its lane less one past the
    // lane of the last reference before it (0 if none).
    const __m128i lane = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    __m128i lastReference = _mm_slli_si128(_mm_andnot_si128(literal, _mm_add_epi16(lane, one)), 2);
    lastReference = _mm_max_epi16(lastReference, _mm_slli_si128(lastReference, 2));
    lastReference = _mm_max_epi16(lastReference, _mm_slli_si128(lastReference, 4));
    lastReference = _mm_max_epi16(lastReference, _mm_slli_si128(lastReference, 8));
    const __m128i literalsBefore = _mm_sub_epi16(lane, lastReference);
    const __m128i fromLiterals = _mm_andnot_si128(_mm_cmpgt_epi16(back, literalsBefore), nearReference);
    const __m128i previousLength = _mm_insert_epi16(_mm_slli_si128(advance, 2), static_cast<int16_t>(carry.length), 0);
    const __m128i chained =
        _mm_andnot_si128(_mm_or_si128(fromLiterals, _mm_cmpgt_epi16(back, previousLength)), nearReference);
    const __m128i fromInput = _mm_or_si128(literal, _mm_or_si128(chained, fromLiterals));
    // A chained token loads its own token bytes, which it does not use: a load from the output
    // could wait on a store.
    const __m128i at = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(plan.at)),
                                     _mm_and_si128(fromLiterals, back));
    const __m128i offset = _mm_or_si128(_mm_and_si128(fromInput, at), _mm_andnot_si128(fromInput, _mm_sub_epi16(starts, back)));
    const __m128i sign = _mm_srai_epi16(offset, 15);
    const auto inFromOut = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in) - reinterpret_cast<uintptr_t>(out));
    const __m128i inBase = _mm_set1_epi32(static_cast<int32_t>(inFromOut));
    _mm_store_si128(reinterpret_cast<__m128i*>(from),
                    _mm_add_epi32(_mm_unpacklo_epi16(offset, sign),
                                  _mm_and_si128(_mm_unpacklo_epi16(fromInput, fromInput), inBase)));
    _mm_store_si128(reinterpret_cast<__m128i*>(from + 4),
                    _mm_add_epi32(_mm_unpackhi_epi16(offset, sign),
                                  _mm_and_si128(_mm_unpackhi_epi16(fromInput, fromInput), inBase)));
    _mm_store_si128(reinterpret_cast<__m128i*>(to), starts);
    const __m128i own = _mm_or_si128(_mm_andnot_si128(nearReference, sixteen), _mm_and_si128(nearReference, back));
    const __m128i before = _mm_add_epi16(
        _mm_add_epi16(_mm_set1_epi16(kChainedEntries), _mm_slli_epi16(_mm_sub_epi16(previousLength, back), 4)), back);
    // Entries are 32 bytes.
    _mm_store_si128(reinterpret_cast<__m128i*>(entryAt),
                    _mm_slli_epi16(_mm_or_si128(_mm_and_si128(chained, before), _mm_andnot_si128(chained, own)), 5));
    ReadBackFromMemory(from);
    ReadBackFromMemory(to);
    ReadBackFromMemory(entryAt);
    const auto* entries = reinterpret_cast<const uint8_t*>(kRepeatShuffles.entry);
    __m128i previous = carry.bytes;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const auto* entry = reinterpret_cast<const __m128i*>(entries + entryAt[k]);
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + from[k]));
        previous = _mm_or_si128(ShuffleBytes(loaded, _mm_load_si128(entry)),
                                ShuffleBytes(previous, _mm_load_si128(entry + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + to[k]), previous);
    }
    return {previous, static_cast<uint32_t>(_mm_extract_epi16(advance, 7))};
}

// Bits 0, 9, ... 63: the flag bytes of eight groups of eight literals, which lie 9 apart.
constexpr uint64_t kEightLiteralGroups = 0x8040201008040201ull;

// Which of the eight groups from `in` (at a flag byte) could be eight literals: bit 9g for
// group g when its flag byte would be 0xFF if the groups before it are all literals. Reads the
// 64 bytes from in.
VELMORIN_LANES inline uint64_t LiteralGroupFlags(const uint8_t* in) {
    const __m128i all = _mm_set1_epi8(-1);
    uint64_t ones = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        ones |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, all)))) << (16 * q);
    }
    return ones & kEightLiteralGroups;
}

// Groups of eight literals from `in` (at a flag byte) copied to out: eight, or the first
// `count` (0..7), two groups a move. In the second case the moves past the count go to where
// the count ends (garbage the next group's moves overwrite), so no branch depends on the count.
template <bool kAll>
VELMORIN_LANES inline void CopyLiteralGroups(const uint8_t* in, uint8_t* out, uint32_t count) {
    for (uint32_t g = 0; g < 8; g += 2) {
        const __m128i pair = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 9 * g + 1)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 9 * g + 10)));
        const auto past = static_cast<int32_t>(g - count);  // min(g, count), without a branch
        const uint32_t at = kAll ? g : count + static_cast<uint32_t>(past & (past >> 31));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * at), pair);
    }
}

template <bool kNear>
VELMORIN_LANES void ExpandGroups(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    const uintptr_t ring = cursor.ring;
    const __m128i lowNibble = _mm_set1_epi16(0x0F), minLength = _mm_set1_epi16(kLzssMinMatch);
    const __m128i one = _mm_set1_epi16(1), sixteen = _mm_set1_epi16(16);
    const __m128i lowByte = _mm_set1_epi16(0xFF), highNibble = _mm_set1_epi16(0xF00);
    const __m128i windowMask = _mm_set1_epi16(kLzssWindowMask);
    RepeatCarry carry{_mm_setzero_si128(), 0};
    uint32_t groups = 0, repeatGroups = 0;
    while (in <= inLast && out <= outLast) {
        if (*in == kLzssAllLiterals) {
            carry.length = 0;
            // Groups of literals (data that does not compress), eight at a time while there are
            // eight; the group after a shorter run is not one.
            if (inLast - in < 8 * 9 || outLast - out < 8 * 8) {
                Move<8>(out, in + 1);
                in += 9;
                out += 8;
                continue;
            }
            bool room = true;
            while (room && (in[0] & in[9] & in[18] & in[27] & in[36] & in[45] & in[54] & in[63]) == 0xFF) {
                CopyLiteralGroups<true>(in, out, 8);
                in += 8 * 9;
                out += 8 * 8;
                room = inLast - in >= 8 * 9 && outLast - out >= 8 * 8;
            }
            if (!room) continue;
            // Fewer than eight: the first whose flag byte is not 0xFF ends them.
            const uint64_t literalGroups = LiteralGroupFlags(in);
            const uint32_t count = (static_cast<uint32_t>(__builtin_ctzll(~literalGroups & kEightLiteralGroups)) * 57) >> 9;
            CopyLiteralGroups<false>(in, out, count);
            in += 9 * count;
            out += 8 * count;
        }
        const uint32_t flags = *in;
        ++in;
        ++groups;
        const GroupPlan& plan = kGroupPlans.plan[flags];
        const __m128i tokens = ShuffleBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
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
        const auto before = static_cast<int16_t>((reinterpret_cast<uintptr_t>(out) - ring) & kLzssWindowMask);
        const __m128i back = _mm_add_epi16(
            _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(_mm_set1_epi16(before), starts), position), windowMask), one);
        // Counted for the choice of loop: a short repeat (at most 8 bytes from 1 to 15 back).
        const __m128i nearReference = _mm_andnot_si128(literal, _mm_cmpgt_epi16(sixteen, back));
        repeatGroups += _mm_movemask_epi8(_mm_and_si128(nearReference, _mm_cmpgt_epi16(_mm_set1_epi16(9), length))) != 0;
        // A reference from 1 to 15 back that is no longer than it lies back reads only bytes
        // written before it, so its 16-byte move is right too; it waits for the store of the
        // token before it, which the repeat copies avoid, and that pays from two such
        // references a group. They also take references longer than they lie back (which
        // repeat their own bytes) and of 17 or 18 bytes (which compressors seldom write).
        const __m128i unusual = _mm_andnot_si128(
            literal, _mm_or_si128(_mm_cmpgt_epi16(length, back), _mm_cmpgt_epi16(length, sixteen)));
        const uint32_t nearLanes = static_cast<uint32_t>(_mm_movemask_epi8(nearReference)) & 0x5555u;
        if (__builtin_expect((static_cast<uint32_t>(_mm_movemask_epi8(unusual)) | (nearLanes & (nearLanes - 1))) == 0, 1)) {
            CopyPlannedGroup<kNear>(out, in, plan, literal, starts, back);
            carry.length = 0;
        } else {
            if (kNear && _mm_movemask_epi8(_mm_andnot_si128(literal, _mm_cmpgt_epi16(length, sixteen))) == 0) {
                carry = CopyRepeatGroup(out, in, plan, literal, advance, starts, back, carry);
            } else {
                CopyPlannedGroupWithRepeats(out, tokens, literal, advance, starts, ends, back);
                carry.length = 0;
            }
        }
        in += plan.inputBytes;
        out += static_cast<uint16_t>(_mm_extract_epi16(ends, 7));
    }
    cursor.in = in;
    cursor.out = out;
    cursor.groups += groups;
    cursor.repeatGroups += repeatGroups;
}

}  // namespace
