#include "PngEncoder.h"
#include "Processors.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kDefaultLevel = 4;
constexpr size_t kWindowBytes = 32768;          // how far back a deflate match reaches
constexpr size_t kBandTargetBytes = 1u << 20;   // filtered bytes a band

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One chunk; false (with errno as the failed write left it) when the stream refuses it.
bool WriteChunk(std::FILE* out, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBe32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size != 0) crc = crc32_z(crc, data, size);
    uint8_t tail[4];
    PutBe32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head, 1, 8, out) == 8 && (size == 0 || std::fwrite(data, 1, size, out) == size) &&
           std::fwrite(tail, 1, 4, out) == 4;
}

// The PNG filters predict each byte from the byte one pixel to the left (a), the one above
// (b) and the one above that (c); a and c are 0 in the first pixel. The rows come in with 3
// zero bytes before them, so every byte has its a and c.
constexpr size_t kLead = 3;

inline int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

inline int Predict(int type, int a, int b, int c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) >> 1;
        case 4: return PaethPredictor(a, b, c);
        default: return 0;
    }
}

inline unsigned Cost(int x, int predicted) { return static_cast<unsigned>(std::abs(static_cast<int8_t>(x - predicted))); }

#if defined(__SSE2__)
// Sixteen predictions at once, of bytes i..i+15 from a, b, c loaded at i - kLead, i, i - kLead.
inline __m128i PredictSixteen(int type, __m128i a, __m128i b, __m128i c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3:  // (a + b) >> 1: the rounded-up average less the bit it rounded up
            return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        case 4: {
            const __m128i zero = _mm_setzero_si128();
            __m128i half[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i a16 = h == 0 ? _mm_unpacklo_epi8(a, zero) : _mm_unpackhi_epi8(a, zero);
                const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(b, zero) : _mm_unpackhi_epi8(b, zero);
                const __m128i c16 = h == 0 ? _mm_unpacklo_epi8(c, zero) : _mm_unpackhi_epi8(c, zero);
                const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
                const __m128i abc = _mm_add_epi16(bc, ac);
                const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
                const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
                const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
                const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
                const __m128i useC = _mm_cmpgt_epi16(pb, pc);
                const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(useC, b16), _mm_and_si128(useC, c16));
                half[h] = _mm_or_si128(_mm_andnot_si128(notA, a16), _mm_and_si128(notA, bOrC));
            }
            return _mm_packus_epi16(half[0], half[1]);
        }
        default: return _mm_setzero_si128();
    }
}

// The sum of |x - p| over sixteen bytes, the differences read as signed bytes, in two 64-bit lanes.
inline __m128i CostSixteen(__m128i x, __m128i p) {
    const __m128i d = _mm_sub_epi8(x, p);
    return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(_mm_setzero_si128(), d)), _mm_setzero_si128());
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// The usual choice among the five filters: the one whose bytes, read as signed, sum smallest.
// All five costs in one pass, without writing any of them.
int ChooseFilter(const uint8_t* row, const uint8_t* up, size_t n) {
    uint64_t total[5] = {0, 0, 0, 0, 0};
    size_t i = 0;
#if defined(__SSE2__)
    __m128i sum[5];
    for (__m128i& v : sum) v = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = Load16(row + i), a = Load16(row + i - kLead), b = Load16(up + i), c = Load16(up + i - kLead);
        for (int t = 0; t < 5; ++t) sum[t] = _mm_add_epi64(sum[t], CostSixteen(x, PredictSixteen(t, a, b, c)));
    }
    for (int t = 0; t < 5; ++t) {
        uint64_t lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum[t]);
        total[t] = lanes[0] + lanes[1];
    }
#endif
    // The bytes kLead before each row are there (the lines are padded): index them from there,
    // so that no index wraps below zero.
    const uint8_t* rowBack = row - kLead;
    const uint8_t* upBack = up - kLead;
    for (; i < n; ++i) {
        const int x = row[i], a = rowBack[i], b = up[i], c = upBack[i];
        for (int t = 0; t < 5; ++t) total[t] += Cost(x, Predict(t, a, b, c));
    }
    int best = 0;
    for (int t = 1; t < 5; ++t)
        if (total[t] < total[best]) best = t;
    return best;
}

void FilterRow(int type, const uint8_t* row, const uint8_t* up, size_t n, uint8_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i p = PredictSixteen(type, Load16(row + i - kLead), Load16(up + i), Load16(up + i - kLead));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(Load16(row + i), p));
    }
#endif
    const uint8_t* rowBack = row - kLead;
    const uint8_t* upBack = up - kLead;
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - Predict(type, rowBack[i], up[i], upBack[i]));
}

// Rows [first, end) filtered, each as its filter type byte then its bytes. `lines` holds two
// rows with their lead bytes; the source writes each row straight into it.
void FilterRows(const PngRows& rows, int32_t first, int32_t end, Bytes& lines, uint8_t* out) {
    const size_t n = static_cast<size_t>(rows.width) * 3;
    lines.assign(2 * (kLead + n), 0);
    uint8_t* up = lines.data() + kLead;
    uint8_t* row = up + kLead + n;
    if (first > 0) rows.row(first - 1, up);
    for (int32_t r = first; r < end; ++r) {
        rows.row(r, row);
        const int type = ChooseFilter(row, up, n);
        out[0] = static_cast<uint8_t>(type);
        FilterRow(type, row, up, n, out + 1);
        out += n + 1;
        std::swap(up, row);
    }
}

struct Band {
    int32_t firstRow = 0;
    int32_t endRow = 0;
    Bytes deflated;
    uLong adler = 1;
    size_t filteredBytes = 0;
    bool done = false;
    bool failed = false;
};

// What a compressing thread keeps from band to band, so that its buffers are cleared and
// faulted in once, not once a band.
struct Scratch {
    Bytes lines, filtered, runs, search;
};

// One raw deflate stream into a buffer of the caller's that grows as it must.
class Deflater {
public:
    explicit Deflater(Bytes& out) : out_(out) { std::memset(&z_, 0, sizeof z_); }
    ~Deflater() {
        if (open_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Begin(int level, int strategy, const uint8_t* dictionary, size_t dictionaryBytes) {
        open_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 9, strategy) == Z_OK;
        return open_ && (dictionaryBytes == 0 ||
                         deflateSetDictionary(&z_, dictionary, static_cast<uInt>(dictionaryBytes)) == Z_OK);
    }

    // Compresses `n` more bytes and flushes as `flush` says.
    bool Run(const uint8_t* data, size_t n, int flush) {
        Reserve(deflateBound(&z_, static_cast<uLong>(n)) + 64);
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(n);
        for (;;) {
            const int status = deflate(&z_, flush);
            if (flush == Z_FINISH ? status == Z_STREAM_END
                                  : (status == Z_OK || status == Z_BUF_ERROR) && z_.avail_in == 0 && z_.avail_out != 0)
                return true;
            if (status != Z_OK && status != Z_BUF_ERROR) return false;
            // Not expected within deflateBound, but never trusted: grow and go on.
            if (z_.avail_out == 0) Reserve(out_.size());
        }
    }

    size_t Written() const { return static_cast<size_t>(z_.total_out); }
    const uint8_t* Data() const { return out_.data(); }

private:
    // Room for `more` bytes after those written (a buffer kept from an earlier band may have it).
    void Reserve(size_t more) {
        const size_t have = Written();
        if (out_.size() - have < more) out_.resize(have + more);
        z_.next_out = out_.data() + have;
        z_.avail_out = static_cast<uInt>(out_.size() - have);
    }

    z_stream z_;
    Bytes& out_;
    bool open_ = false;
};

// zlib's run-length strategy (matches one byte back only) runs several times faster than its
// search for matches and comes out nearly as small on filtered photographs and noise, where
// the bytes themselves are most of the cost; screenshots, drawings and dithered patterns need
// the search. So every band is compressed by runs, and also searched where that may pay: when
// the runs shrank it to under 1/8 (little entropy: what remains are repeats the runs missed, and
// a search is quick there), or when the search did more than 1/32 better on the band's first
// 16 KiB (a pattern that repeats throughout). The smaller stream is kept. The choice rests on
// the band's bytes alone: the same file everywhere.
constexpr size_t kSampleBytes = 16384;

// Where the runs left little, the repeats that remain are real and a search takes them all;
// where the bytes are noisy, it drops matches shorter than 6 (Z_FILTERED, as libpng does for filtered
// rows): short repeats in noisy residues are mostly chance and cost more bits than they save.
constexpr int kDrawingSearch = Z_DEFAULT_STRATEGY;
constexpr int kNoisySearch = Z_FILTERED;

// One band as raw deflate: from the 32 KiB of filtered rows before it as the dictionary, ended
// by a sync flush (or, for the last band, the end of the stream).
void CompressBand(const PngRows& rows, int level, Band& band, bool last, Scratch& scratch) {
    Bytes& filtered = scratch.filtered;
    const size_t stride = static_cast<size_t>(rows.width) * 3 + 1;
    const int32_t windowRows = static_cast<int32_t>((kWindowBytes + stride - 1) / stride);
    const int32_t from = std::max(0, band.firstRow - windowRows);
    const size_t before = static_cast<size_t>(band.firstRow - from) * stride;
    band.filteredBytes = static_cast<size_t>(band.endRow - band.firstRow) * stride;
    filtered.resize(before + band.filteredBytes);
    FilterRows(rows, from, band.endRow, scratch.lines, filtered.data());
    const uint8_t* data = filtered.data() + before;
    band.adler = adler32_z(1, data, band.filteredBytes);

    const size_t dictionary = std::min(before, kWindowBytes);
    const uint8_t* window = data - dictionary;
    const size_t sample = std::min(band.filteredBytes, kSampleBytes);
    const size_t rest = band.filteredBytes - sample;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    Deflater runs(scratch.runs), search(scratch.search);
    // Runs reach one byte back: the last byte before the band is all of the dictionary they use.
    bool ok = runs.Begin(level, Z_RLE, data - std::min<size_t>(dictionary, 1), std::min<size_t>(dictionary, 1)) &&
              runs.Run(data, sample, Z_BLOCK);
    const size_t runsSample = runs.Written();
    ok = ok && runs.Run(data + sample, rest, flush);
    bool searched = false;
    if (ok && runs.Written() < band.filteredBytes / 8) {
        ok = search.Begin(level, kDrawingSearch, window, dictionary) && search.Run(data, band.filteredBytes, flush);
        searched = true;
    } else if (ok) {
        ok = search.Begin(level, kNoisySearch, window, dictionary) && search.Run(data, sample, Z_BLOCK);
        searched = ok && search.Written() + search.Written() / 32 < runsSample;
        if (searched) ok = search.Run(data + sample, rest, flush);
    }
    band.failed = !ok;
    const Deflater& chosen = searched && search.Written() < runs.Written() ? search : runs;
    if (ok) band.deflated.assign(chosen.Data(), chosen.Data() + chosen.Written());
}

// The bands depend on the picture alone, never on the processors, so that a picture makes the
// same file on every machine and system: whole rows of about 1 MiB filtered (the dictionary
// makes a band boundary cost a few bytes only), enough bands to keep many processors busy.
int32_t ChooseBandRows(const PngRows& picture) {
    const size_t stride = static_cast<size_t>(picture.width) * 3 + 1;
    const size_t rows = std::max<size_t>(1, kBandTargetBytes / stride);
    return static_cast<int32_t>(std::min<size_t>(rows, static_cast<size_t>(picture.height)));
}

// zlib's stream header: deflate with a 32 KiB window, its FLEVEL from the level.
void ZlibHeader(int level, uint8_t header[2]) {
    header[0] = 0x78;
    header[1] = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
}

}  // namespace

bool EncodePng(std::FILE* out, const RgbPicture& picture, std::string& error, const PngOptions& options) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3) {
        error = "the picture has no pixels to write";
        return false;
    }
    const size_t n = static_cast<size_t>(picture.width) * 3;
    PngRows rows;
    rows.width = picture.width;
    rows.height = picture.height;
    rows.row = [&picture, n](int32_t y, uint8_t* rgb) { std::memcpy(rgb, picture.rgb.data() + static_cast<size_t>(y) * n, n); };
    return EncodePng(out, rows, error, options);
}

bool EncodePng(std::FILE* out, const PngRows& picture, std::string& error, const PngOptions& options) {
    if (picture.width <= 0 || picture.height <= 0 || !picture.row) {
        error = "the picture has no pixels to write";
        return false;
    }
    const int level = options.level >= 1 && options.level <= 9 ? options.level : kDefaultLevel;
    unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads) : static_cast<unsigned>(cli::UsableProcessors());
    threads = std::max(1u, threads);
    const int32_t bandRows = options.bandRows > 0 ? std::min(options.bandRows, picture.height)
                                                  : ChooseBandRows(picture);
    std::vector<Band> bands(static_cast<size_t>((picture.height + bandRows - 1) / bandRows));
    for (size_t k = 0; k < bands.size(); ++k) {
        bands[k].firstRow = static_cast<int32_t>(k) * bandRows;
        bands[k].endRow = std::min(picture.height, bands[k].firstRow + bandRows);
    }
    threads = std::min<unsigned>(threads, static_cast<unsigned>(bands.size()));

    std::mutex lock;
    std::condition_variable bandDone;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto compress = [&](size_t k, Scratch& scratch) {
        CompressBand(picture, level, bands[k], k + 1 == bands.size(), scratch);
        std::lock_guard<std::mutex> hold(lock);
        bands[k].done = true;
        bandDone.notify_all();
    };
    auto work = [&] {
        Scratch scratch;
        for (size_t k; !stop && (k = next++) < bands.size();) compress(k, scratch);
    };
    std::vector<std::thread> workers;
    try {
        // This thread is the last of them: it compresses too, between writes.
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // The system gave fewer threads than asked for: those it gave do the bands.
    }

    uint8_t head[13];
    PutBe32(head, static_cast<uint32_t>(picture.width));
    PutBe32(head + 4, static_cast<uint32_t>(picture.height));
    head[8] = 8;   // bits a channel
    head[9] = 2;   // RGB
    head[10] = 0;  // deflate
    head[11] = 0;  // the five filters
    head[12] = 0;  // not interlaced
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // errno of the first write the stream refused, before later calls can change it.
    int writeError = 0;
    auto wrote = [&](bool done) {
        if (!done && writeError == 0) writeError = errno;
        return done;
    };
    bool ok = wrote(std::fwrite(kSignature, 1, 8, out) == 8 && WriteChunk(out, "IHDR", head, sizeof head));
    uint8_t zhead[2];
    ZlibHeader(level, zhead);
    ok = ok && wrote(WriteChunk(out, "IDAT", zhead, 2));

    // The bands are written in order as they are done. Until the next to write is done, this
    // thread takes bands not yet begun; when none is left it waits.
    Scratch scratch;
    uLong adler = 1;
    for (size_t k = 0; k < bands.size() && ok; ++k) {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (bands[k].done) break;
            }
            const size_t mine = next++;
            if (mine < bands.size()) {
                compress(mine, scratch);
                continue;
            }
            std::unique_lock<std::mutex> hold(lock);
            bandDone.wait(hold, [&] { return bands[k].done; });
            break;
        }
        Band& band = bands[k];
        ok = !band.failed && wrote(WriteChunk(out, "IDAT", band.deflated.data(), band.deflated.size()));
        if (!band.failed) adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes));
        Bytes().swap(band.deflated);
        if (ok && options.progress) options.progress(band.endRow, picture.height);
        if (band.failed) error = "zlib could not compress the picture";
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    if (ok) {
        uint8_t trailer[4];
        PutBe32(trailer, static_cast<uint32_t>(adler));
        ok = wrote(WriteChunk(out, "IDAT", trailer, 4) && WriteChunk(out, "IEND", nullptr, 0));
    }
    if (ok) ok = wrote(std::fflush(out) == 0);
    if (!ok && error.empty()) error = std::string("cannot write: ") + std::strerror(writeError != 0 ? writeError : EIO);
    return ok;
}

}  // namespace host
