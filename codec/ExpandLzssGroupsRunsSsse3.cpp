// The run loop with SSSE3, for stretches dense in short references (a photograph: four tokens in
// five literals, references of 3 to 5 bytes a pixel or two back). It goes in two passes over a
// batch of up to kBatchGroups groups, so that no branch depends on the pattern of literals and
// references, which a photograph's noise makes random:
// - gather: each group's literals are shuffled together into one run of literal bytes, its
//   references into one list, each with the count of literals before it in the batch (all by
//   tables indexed by the flag byte);
// - copy: reference by reference, the literals since the last one as one 16-byte move, then the
//   reference as one 16-byte load, one byte shuffle and one 16-byte store, whatever its distance
//   (from 1 to 15 back the shuffle repeats its first `back` bytes, which is the whole reference).
//   One whose source lies in the literals just before it (a pixel, then its repeat) takes them
//   from the gathered run: from the output the load would wait on the stores just made.
#include "ExpandLzssGroups.h"

#include "LzssCopies.h"

using namespace lzsscopies;

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>

namespace {

constexpr uint32_t kBatchGroups = 32;

// What a flag byte says about its group's 8 to 16 token bytes (those after the flag byte).
struct GroupGather {
    alignas(16) uint8_t literals[16];    // shuffle: the literal bytes, together from byte 0
    alignas(16) uint8_t references[16];  // shuffle: the references' byte pairs, together
    uint8_t literalsBefore[8];            // for each reference, the group's literals before it
    uint8_t literalCount;
    uint8_t referenceCount;
};

struct GroupGathers {
    GroupGather group[256];
};

constexpr GroupGathers MakeGroupGathers() {
    GroupGathers g{};
    for (uint32_t flags = 0; flags < 256; ++flags) {
        GroupGather& e = g.group[flags];
        for (uint32_t t = 0; t < 16; ++t) e.literals[t] = e.references[t] = 0x80;
        uint32_t at = 0, literals = 0, references = 0;
        for (uint32_t k = 0; k < kLzssTokensPerFlagByte; ++k) {
            if ((flags >> k) & 1u) {
                e.literals[literals++] = static_cast<uint8_t>(at++);
            } else {
                e.literalsBefore[references] = static_cast<uint8_t>(literals);
                e.references[2 * references] = static_cast<uint8_t>(at);
                e.references[2 * references + 1] = static_cast<uint8_t>(at + 1);
                ++references;
                at += 2;
            }
        }
        e.literalCount = static_cast<uint8_t>(literals);
        e.referenceCount = static_cast<uint8_t>(references);
    }
    return g;
}

constexpr GroupGathers kGroupGathers = MakeGroupGathers();

// A group's input bytes, its flag byte's included, by flag byte: apart from the rest, so that
// finding the next group (which each group waits for) is one load indexed by the flag byte.
struct GroupSizes {
    uint8_t bytes[256];
};

constexpr GroupSizes MakeGroupSizes() {
    GroupSizes sizes{};
    for (uint32_t flags = 0; flags < 256; ++flags)
        sizes.bytes[flags] = static_cast<uint8_t>(1 + kLzssTokensPerFlagByte + kGroupGathers.group[flags].referenceCount);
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

// A batch gathered: its literal bytes in order, its references' byte pairs, and for each
// reference the batch's literals before it. Each array has room for one whole 16-byte store or
// load past its last entry.
struct Batch {
    alignas(16) uint8_t literals[kBatchGroups * 8 + 16];
    alignas(16) uint8_t references[kBatchGroups * 16 + 16];
    alignas(16) uint16_t literalsBefore[kBatchGroups * 8 + 8];
    uint32_t literalCount;
    uint32_t referenceCount;
};

// Gathers `groups` whole groups from in (at a flag byte); returns where the next one begins, and
// counts the groups that are not eight literals.
__attribute__((target("ssse3"))) inline const uint8_t* GatherBatch(const uint8_t* in, uint32_t groups, Batch& batch,
                                                                  uint32_t& tokenGroups) {
    uint32_t literals = 0, references = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t flags = in[0];
        const GroupGather& e = kGroupGathers.group[flags];
        const __m128i tokens = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.literals + literals),
                         _mm_shuffle_epi8(tokens, _mm_load_si128(reinterpret_cast<const __m128i*>(e.literals))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.references + 2 * references),
                         _mm_shuffle_epi8(tokens, _mm_load_si128(reinterpret_cast<const __m128i*>(e.references))));
        const __m128i before = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e.literalsBefore)),
                                                 _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.literalsBefore + references),
                         _mm_add_epi16(before, _mm_set1_epi16(static_cast<int16_t>(literals))));
        literals += e.literalCount;
        references += e.referenceCount;
        tokenGroups += static_cast<uint32_t>(flags != kLzssAllLiterals);
        in += kGroupSizes.bytes[flags];
    }
    batch.literalCount = literals;
    batch.referenceCount = references;
    return in;
}

// `a` if `pick`, else `b`, without a branch: left to itself the compiler may branch, and which
// one a reference takes is a guess.
inline const uint8_t* Pick(bool pick, const uint8_t* a, const uint8_t* b) {
    auto mask = static_cast<uintptr_t>(0) - static_cast<uintptr_t>(pick);
    asm("" : "+r"(mask));
    return b + ((reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b)) & mask);
}

// n literals from `from` to out, n up to 16 in one move; may store 16 bytes.
__attribute__((target("ssse3"))) inline void CopyLiterals(uint8_t* out, const uint8_t* from, uint32_t n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    if (__builtin_expect(n > 16, 0)) {
        for (uint32_t t = 16; t < n; t += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + t)));
    }
}

// The batch's tokens to out, in order; returns the end of its output. Counts the references from
// 1 to 15 back.
__attribute__((target("ssse3"))) inline uint8_t* CopyBatch(uint8_t* out, uintptr_t ring, const Batch& batch,
                                                          uint32_t& nearReferences) {
    uint32_t done = 0;  // literals copied
    uint32_t nearCount = 0;
    for (uint32_t r = 0; r < batch.referenceCount; ++r) {
        const uint32_t before = batch.literalsBefore[r];
        const uint32_t run = before - done;
        CopyLiterals(out, batch.literals + done, run);
        out += run;
        done = before;
        const uint32_t b0 = batch.references[2 * r], b1 = batch.references[2 * r + 1];
        const uint32_t position = LzssReferencePosition(static_cast<uint8_t>(b0), static_cast<uint8_t>(b1));
        const uint32_t length = LzssReferenceLength(static_cast<uint8_t>(b1));
        const uint32_t back =
            ((static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) - ring) - position) & kLzssWindowMask) + 1;
        // The source: the literals just copied when it reads only them, else the output.
        const uint8_t* source = Pick(back <= run, batch.literals + before - back, out - back);
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(kPeriodShuffles.period[back < 16 ? back : 16])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        if (__builtin_expect(length > 16, 0)) {
            // 17 or 18 bytes (compressors seldom write them): the last two repeat the two `back`
            // before them (for back 1, the byte before: 2 back).
            Move<2>(out + 16, out + 16 - (back < 2 ? 2 : back));
        }
        nearCount += static_cast<uint32_t>(back < 16);
        out += length;
    }
    const uint32_t run = batch.literalCount - done;
    CopyLiterals(out, batch.literals + done, run);
    nearReferences += nearCount;
    return out + run;
}

}  // namespace

__attribute__((target("ssse3"))) void ExpandFarGroupsRunsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast,
                                                              const uint8_t* outLast) {
    // A batch whose groups all begin within the limits, and whose stores past its output (up to
    // 16 bytes, as a group's last literals may store) stay within what the limits leave: up to
    // kLzssGroupOutput past outLast.
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    Batch batch;
    uint32_t tokenGroups = 0, nearReferences = 0;
    for (;;) {
        const auto byInput = in <= inLast ? static_cast<size_t>(inLast - in) / 17 + 1 : 0;
        const auto byOutput = out <= outLast ? static_cast<size_t>(outLast - out) / 144 + 1 : 0;
        size_t groups = byInput < byOutput ? byInput : byOutput;
        if (groups == 0) break;
        if (groups > kBatchGroups) groups = kBatchGroups;
        in = GatherBatch(in, static_cast<uint32_t>(groups), batch, tokenGroups);
        out = CopyBatch(out, cursor.ring, batch, nearReferences);
    }
    cursor.in = in;
    cursor.out = out;
    cursor.groups += tokenGroups;
    cursor.repeatGroups += nearReferences;
}

#else
void ExpandFarGroupsRunsSsse3(LzssGroupCursor& cursor, const uint8_t* inLast, const uint8_t* outLast) {
    ExpandFarGroupsRuns(cursor, inLast, outLast);
}
#endif
