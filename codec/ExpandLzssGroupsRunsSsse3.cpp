// The run loop with SSSE3, for stretches dense in short references (a photograph: four tokens in
// five literals, references of 3 to 5 bytes a pixel or two back). It goes in three passes over a
// batch of up to kBatchGroups groups, so that no branch depends on the pattern of literals and
// references, which a photograph's noise makes random:
// - gather, group by group: the literals shuffled together into one run of literal bytes, the
//   references' byte pairs into one list (tables indexed by the flag byte say where they lie);
// - place, eight references at a time in 16-bit lanes: where each goes in the batch's output,
//   its distance back, its shuffle;
// - copy, reference by reference: the literals since the last one as one 16-byte move, then the
//   reference as one 16-byte load, one byte shuffle and one 16-byte store, whatever its distance
//   (from 1 to 15 back the shuffle repeats its first `back` bytes, which is the whole reference).
//   One whose source lies in the literals just before it (a pixel, then its repeat) takes them
//   from the gathered run: from the output the load could wait on the stores just made.
#include "ExpandLzssGroups.h"

#include "LzssCopies.h"

using namespace lzsscopies;

#if defined(__i386__) || defined(__x86_64__) || defined(__wasm_simd128__)
#include <tmmintrin.h>

#if defined(__wasm_simd128__)
// In WebAssembly SIMD, over emscripten's SSE headers (built with -msimd128 -mssse3, see
// CMakeLists.txt).
#include <wasm_simd128.h>
#define VELMORIN_RUNS_SIMD
#else
#define VELMORIN_RUNS_SIMD __attribute__((target("ssse3")))
#endif

namespace {

// The byte shuffle: every order byte here is below 16 or 0x80 (a zero), where pshufb and
// WebAssembly's swizzle agree, so the swizzle goes alone (the headers' _mm_shuffle_epi8 masks
// the order first, to keep pshufb's rule for every order byte).
VELMORIN_RUNS_SIMD inline __m128i ShuffleBytes(__m128i bytes, __m128i order) {
#if defined(__wasm_simd128__)
    return wasm_i8x16_swizzle(bytes, order);
#else
    return _mm_shuffle_epi8(bytes, order);
#endif
}

constexpr uint32_t kBatchGroups = 32;

// What a flag byte says about its group's 8 to 16 token bytes (those after the flag byte).
struct GroupPlan {
    alignas(16) uint8_t literals[16];    // shuffle: the literal bytes, together from byte 0
    alignas(16) uint8_t references[16];  // shuffle: reference k's two bytes to lane k (0x80: none)
    uint8_t tokenAt[8];                   // reference k's place among the group's tokens
    uint8_t literalCount;
};

struct GroupPlans {
    GroupPlan group[256];
};

constexpr GroupPlans MakeGroupPlans() {
    GroupPlans plans{};
    for (uint32_t flags = 0; flags < 256; ++flags) {
        GroupPlan& e = plans.group[flags];
        for (uint32_t t = 0; t < 16; ++t) e.literals[t] = e.references[t] = 0x80;
        uint32_t at = 0, literals = 0, references = 0;
        for (uint32_t k = 0; k < kLzssTokensPerFlagByte; ++k) {
            if ((flags >> k) & 1u) {
                e.literals[literals++] = static_cast<uint8_t>(at++);
            } else {
                e.tokenAt[references] = static_cast<uint8_t>(k);
                e.references[2 * references] = static_cast<uint8_t>(at);
                e.references[2 * references + 1] = static_cast<uint8_t>(at + 1);
                ++references;
                at += 2;
            }
        }
        e.literalCount = static_cast<uint8_t>(literals);
    }
    return plans;
}

constexpr GroupPlans kGroupPlans = MakeGroupPlans();

// A group's input bytes, its flag byte's included, by flag byte: apart from the plans, so that
// finding the next group (which each group waits for) is one load indexed by the flag byte.
struct GroupSizes {
    uint8_t bytes[256];
};

constexpr GroupSizes MakeGroupSizes() {
    GroupSizes sizes{};
    for (uint32_t flags = 0; flags < 256; ++flags)
        sizes.bytes[flags] = static_cast<uint8_t>(1 + 2 * kLzssTokensPerFlagByte - kGroupPlans.group[flags].literalCount);
    return sizes;
}

constexpr GroupSizes kGroupSizes = MakeGroupSizes();

// Shuffle b (1..16) repeats a vector's first b bytes (16: the vector as it is).
struct PeriodShuffles {
    alignas(16) uint8_t period[17][16];
};

constexpr PeriodShuffles MakePeriodShuffles() {
    PeriodShuffles s{};
    for (uint32_t back = 1; back <= 16; ++back) {
        for (uint32_t t = 0; t < 16; ++t) s.period[back][t] = static_cast<uint8_t>(t % back);
    }
    return s;
}

constexpr PeriodShuffles kPeriodShuffles = MakePeriodShuffles();

// A batch planned: its literal bytes in order, its references' byte pairs, and for each
// reference how many of the batch's literals come before it, then (PlaceReferences) where it
// goes in the batch's output, its distance back, the byte offset of its shuffle in
// kPeriodShuffles, and its length. Room for one 16-byte load or store past each last entry.
struct Batch {
    alignas(16) uint8_t literals[kBatchGroups * 8 + 16];
    alignas(16) uint8_t pairs[kBatchGroups * 16 + 16];
    alignas(16) uint16_t literalsBefore[kBatchGroups * 8 + 8];
    alignas(16) uint16_t at[kBatchGroups * 8 + 8];
    alignas(16) uint16_t back[kBatchGroups * 8 + 8];
    alignas(16) uint16_t shuffle[kBatchGroups * 8 + 8];
    alignas(16) uint16_t length[kBatchGroups * 8 + 8];
    uint32_t literalCount;
    uint32_t referenceCount;
    uint32_t outputBytes;
    bool longReferences;  // one of 17 or 18 bytes
};

// Gathers `groups` whole groups from in (at a flag byte): their literals together, their
// references' byte pairs together, and the literals before each reference. Returns where the
// next group begins; counts the groups that are not eight literals. Each group waits only for
// the one before it to say where it begins.
VELMORIN_RUNS_SIMD inline const uint8_t* GatherBatch(const uint8_t* in, uint32_t groups, Batch& batch,
                                                                  uint32_t& tokenGroups) {
    const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    uint32_t literals = 0, references = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t flags = in[0];
        const GroupPlan& e = kGroupPlans.group[flags];
        const __m128i tokens = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.literals + literals),
                         ShuffleBytes(tokens, _mm_load_si128(reinterpret_cast<const __m128i*>(e.literals))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.pairs + 2 * references),
                         ShuffleBytes(tokens, _mm_load_si128(reinterpret_cast<const __m128i*>(e.references))));
        // Reference k has tokenAt - k of the group's literals before it.
        const __m128i tokenAt = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e.tokenAt)),
                                                  _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.literalsBefore + references),
                         _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(literals)), _mm_sub_epi16(tokenAt, lanes)));
        literals += e.literalCount;
        references += kLzssTokensPerFlagByte - e.literalCount;
        tokenGroups += static_cast<uint32_t>(flags != kLzssAllLiterals);
        in += kGroupSizes.bytes[flags];
    }
    batch.literalCount = literals;
    batch.referenceCount = references;
    return in;
}

// Works out the gathered references eight at a time, for the batch's output at `out`: where
// each goes (its literals before it, and the lengths of the references before it), its distance
// back, its shuffle. Counts the references from 1 to 15 back.
VELMORIN_RUNS_SIMD inline void PlaceReferences(const uint8_t* out, uintptr_t ring, Batch& batch,
                                                            uint32_t& nearReferences) {
    const __m128i lowNibble = _mm_set1_epi16(0x0F), lowByte = _mm_set1_epi16(0xFF), highNibble = _mm_set1_epi16(0xF00);
    const __m128i windowMask = _mm_set1_epi16(kLzssWindowMask), one = _mm_set1_epi16(1), sixteen = _mm_set1_epi16(16);
    const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0), lastLane = _mm_set1_epi16(0x0F0E);
    // The window position of the byte before the batch's output.
    const __m128i ringBefore =
        _mm_set1_epi16(static_cast<int16_t>((reinterpret_cast<uintptr_t>(out) - ring) & kLzssWindowMask));
    __m128i lengthsBefore = _mm_setzero_si128();  // of the references before these eight
    __m128i near = _mm_setzero_si128(), longAny = _mm_setzero_si128();
    const uint32_t count = batch.referenceCount;
    for (uint32_t r = 0; r < count; r += 8) {
        const __m128i pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(batch.pairs + 2 * r));
        const __m128i valid = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(count - r)), lanes);
        const __m128i length = _mm_and_si128(
            _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(pairs, 8), lowNibble), _mm_set1_epi16(kLzssMinMatch)), valid);
        const __m128i position =
            _mm_or_si128(_mm_and_si128(pairs, lowByte), _mm_and_si128(_mm_srli_epi16(pairs, 4), highNibble));
        __m128i sum = _mm_add_epi16(length, _mm_slli_si128(length, 2));
        sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
        sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
        const __m128i at = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(batch.literalsBefore + r)),
                                         _mm_add_epi16(lengthsBefore, _mm_sub_epi16(sum, length)));
        const __m128i back =
            _mm_add_epi16(_mm_and_si128(_mm_sub_epi16(_mm_add_epi16(ringBefore, at), position), windowMask), one);
        _mm_store_si128(reinterpret_cast<__m128i*>(batch.at + r), at);
        _mm_store_si128(reinterpret_cast<__m128i*>(batch.back + r), back);
        _mm_store_si128(reinterpret_cast<__m128i*>(batch.shuffle + r), _mm_slli_epi16(_mm_min_epi16(back, sixteen), 4));
        _mm_store_si128(reinterpret_cast<__m128i*>(batch.length + r), length);
        near = _mm_sub_epi16(near, _mm_and_si128(_mm_cmpgt_epi16(sixteen, back), valid));
        longAny = _mm_or_si128(longAny, _mm_cmpgt_epi16(length, sixteen));
        lengthsBefore = _mm_add_epi16(lengthsBefore, ShuffleBytes(sum, lastLane));
    }
    near = _mm_add_epi16(near, _mm_srli_si128(near, 8));
    near = _mm_add_epi16(near, _mm_srli_si128(near, 4));
    near = _mm_add_epi16(near, _mm_srli_si128(near, 2));
    nearReferences += static_cast<uint16_t>(_mm_cvtsi128_si32(near));
    batch.outputBytes = batch.literalCount + static_cast<uint16_t>(_mm_cvtsi128_si32(lengthsBefore));
    batch.longReferences = _mm_movemask_epi8(longAny) != 0;
}

// `a` if `pick`, else `b`, without a branch: left to itself the compiler may branch, and which
// one a reference takes is a guess.
inline const uint8_t* Pick(bool pick, const uint8_t* a, const uint8_t* b) {
    auto mask = static_cast<uintptr_t>(0) - static_cast<uintptr_t>(pick);
    asm("" : "+r"(mask));
    return b + ((reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b)) & mask);
}

// n literals from `from` to out, n up to 16 in one move; may store 16 bytes.
VELMORIN_RUNS_SIMD inline void CopyLiterals(uint8_t* out, const uint8_t* from, uint32_t n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    if (__builtin_expect(n > 16, 0)) {
        for (uint32_t t = 16; t < n; t += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + t)));
    }
}

// The batch's tokens to out, in order; returns the end of its output. kLong: with references of
// 17 or 18 bytes, whose last two bytes a second move makes.
template <bool kLong>
VELMORIN_RUNS_SIMD inline uint8_t* CopyBatch(uint8_t* out, const Batch& batch) {
    const auto* shuffles = reinterpret_cast<const uint8_t*>(kPeriodShuffles.period);
    uint32_t done = 0;  // literals copied
    for (uint32_t r = 0; r < batch.referenceCount; ++r) {
        const uint32_t before = batch.literalsBefore[r], back = batch.back[r];
        const uint32_t run = before - done;
        uint8_t* to = out + batch.at[r];
        CopyLiterals(to - run, batch.literals + done, run);
        done = before;
        // The source: the literals just copied when it reads only them, else the output.
        const uint8_t* source = Pick(back <= run, batch.literals + before - back, to - back);
        const __m128i bytes = ShuffleBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles + batch.shuffle[r])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        if (kLong && batch.length[r] > 16) {
            // The last two repeat the two `back` before them (for back 1, the byte before: 2 back).
            Move<2>(to + 16, to + 16 - (back < 2 ? 2 : back));
        }
    }
    uint8_t* end = out + batch.outputBytes;
    const uint32_t run = batch.literalCount - done;
    CopyLiterals(end - run, batch.literals + done, run);
    return end;
}

}  // namespace

#if defined(__wasm_simd128__)
void ExpandFarGroupsRunsWasm(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
#else
__attribute__((target("ssse3"))) void ExpandFarGroupsRunsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast,
                                                              const uint8_t* outLast) {
#endif
    // Batches whose groups all begin within the limits (a group takes at most 17 input and 144
    // output bytes); a batch stores at most 16 bytes past its output, as a group may.
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    Batch batch{};  // zeros: the lanes past a batch's last reference read defined bytes
    uint32_t tokenGroups = 0, nearReferences = 0;
    for (;;) {
        const auto byInput = in <= inLast ? static_cast<size_t>(inLast - in) / 17 + 1 : 0;
        const auto byOutput = out <= outLast ? static_cast<size_t>(outLast - out) / 144 + 1 : 0;
        size_t groups = byInput < byOutput ? byInput : byOutput;
        if (groups == 0) break;
        if (groups > kBatchGroups) groups = kBatchGroups;
        in = GatherBatch(in, static_cast<uint32_t>(groups), batch, tokenGroups);
        PlaceReferences(out, cursor.ring, batch, nearReferences);
        out = batch.longReferences ? CopyBatch<true>(out, batch) : CopyBatch<false>(out, batch);
    }
    cursor.in = in;
    cursor.out = out;
    cursor.groups += tokenGroups;
    cursor.repeatGroups += nearReferences;
}

#endif

#if !defined(__i386__) && !defined(__x86_64__)
void ExpandFarGroupsRunsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandFarGroupsRuns(cursor, inLast, outLast);
}
#endif
