/*
 * Makes the benchmark inputs from fixed seeds or the machine's text files, and keeps their
 * compressed containers in the cache folder. MakePayload picks a generator by kind; for the
 * picture kinds MakeBmpLike puts a BMP header before raw pixels from a pixel generator and cuts
 * the result to the size asked for. The two Cached functions name their files by label, size and
 * HashBytes, so equal content finds its container again and changed content gets a new one. They
 * take the folder from CurrentSettings, so ParseSettings has to run before them for the cache flag
 * to count.
 */
#include "BenchPayloads.h"

#include "ArchiveWriter.h"
#include "BenchSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace bench {
namespace {

namespace fs = std::filesystem;

// BMP header fields are little-endian and some lie at offsets that are not multiples of four,
// hence the byte-by-byte writes: 0x1234 becomes 34 12 on a machine of either byte order.
void PutLe16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Compares the last extension only, and case counts: "changelog.gz" is skipped, "PAGE.PNG" is not.
bool LooksCompressed(const fs::path& p) {
    static const char* const kSkip[] = {".gz", ".bz2", ".xz", ".zst", ".lz", ".zip", ".png", ".jpg", ".gif", ".ico", ".pdf"};
    const std::string ext = p.extension().string();
    return std::any_of(std::begin(kSkip), std::end(kSkip), [&](const char* s) { return ext == s; });
}

std::vector<fs::path> TextFiles() {
    std::vector<fs::path> files;
    for (const char* root : {"/usr/include", "/usr/share/doc"}) {
        std::error_code ec;
        // A root that can't be opened sets ec and gives the end iterator, so the loop passes it
        // by. An error while walking ends that root's walk and keeps the files found so far.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            // symlink_status does not follow links, so a linked file is left out and its target's
            // text isn't taken twice.
            const fs::file_status st = it->symlink_status(sec);
            if (!sec && fs::is_regular_file(st) && !LooksCompressed(it->path())) files.push_back(it->path());
        }
    }
    // Directory order is unspecified. Sorting gives the same text on each run while the files stay
    // unchanged, and with it the same hash and cache name.
    std::sort(files.begin(), files.end());
    return files;
}

Bytes MakeTextLike(size_t bytes) {
    Bytes out;
    out.reserve(bytes);
    const std::vector<fs::path> files = TextFiles();
    // Stays false after a pass that added nothing (no files, or none readable as text), which ends
    // a loop that would otherwise run forever.
    bool tookAny = true;
    while (out.size() < bytes && tookAny) {
        tookAny = false;
        for (const fs::path& p : files) {
            if (out.size() >= bytes) break;
            Bytes file;
            if (!ReadWholeFile(p.string(), &file) || file.empty()) continue;
            if (std::find(file.begin(), file.end(), uint8_t{0}) != file.end()) continue;  // not text
            const size_t take = std::min(file.size(), bytes - out.size());
            out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(take));
            tookAny = true;
        }
    }
    out.resize(bytes, '\n');  // only when the machine has no text files at all
    return out;
}

// A bottom-up BMP of `bytes` bytes (the last row cut where the size ends), 4096 pixels wide, of
// 24-bit pixels or of 8-bit grey ones behind a grey palette.
Bytes MakeBmpLike(size_t bytes, int bitsPerPixel, Bytes (*pixelsOf)(int, int, uint32_t), uint32_t seed) {
    // At 4096 pixels a row is 12288 or 4096 bytes, already a multiple of four, so the rows need
    // none of the padding BMP asks for. Another width could need it.
    constexpr int kWidth = 4096;
    const size_t paletteBytes = bitsPerPixel == 8 ? 256 * 4 : 0;
    const size_t headerSize = 54 + paletteBytes;
    const size_t rowBytes = kWidth * static_cast<size_t>(bitsPerPixel / 8);
    const size_t pixelBytes = bytes > headerSize ? bytes - headerSize : 0;
    // Rounds up to whole rows. For 65536 bytes at 24 bits, 65482 are left after the 54 of the
    // header: (65482 + 12287) / 12288 = 6 rows, 73728 bytes, of which the resize below cuts 8246.
    const int height = static_cast<int>((pixelBytes + rowBytes - 1) / rowBytes);
    // At least one row is asked for, even when the size leaves no room for pixels, because
    // MakePhotoPixels takes remainders by the height.
    Bytes pixels = pixelsOf(kWidth, std::max(height, 1), seed);
    Bytes out(headerSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(&out[2], static_cast<uint32_t>(headerSize + pixels.size()));
    PutLe32(&out[10], static_cast<uint32_t>(headerSize));
    PutLe32(&out[14], 40);
    PutLe32(&out[18], kWidth);
    PutLe32(&out[22], static_cast<uint32_t>(height));
    PutLe16(&out[26], 1);
    PutLe16(&out[28], static_cast<uint32_t>(bitsPerPixel));
    // Entry k gets k as blue, green and red, so an 8-bit pixel's value is its grey level; the
    // fourth byte stays zero.
    for (size_t k = 0; k < paletteBytes / 4; ++k) out[54 + 4 * k] = out[55 + 4 * k] = out[56 + 4 * k] = static_cast<uint8_t>(k);
    out.insert(out.end(), pixels.begin(), pixels.end());
    out.resize(bytes);
    return out;
}

Bytes MakeBitmapLike(size_t bytes) { return MakeBmpLike(bytes, 24, MakeBitmapPixels, 0xB17A4u); }

// Sensor noise: the levels a photograph's pixel is off by in each channel (one of 16 drawn),
// kept from the pixel before in five of 16 pixels (demosaicing spreads noise over neighbours),
// and the paper grain of a scan.
constexpr int kPhotoGrain[16] = {-4, -3, -2, -1, 0, 0, 1, 2, 3, 4, -2, -1, 1, 2, -3, 3};
constexpr uint32_t kPhotoGrainKept = 5;
constexpr int kPaperGrain[16] = {-1, 0, 0, 0, 1, 1, -1, -1, 2, -2, 0, 1, -1, 2, -2, 1};

// Limits to 0..255 and drops the fraction: 254.9 gives 254, 261 gives 255.
uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Makes one shell word. A quote inside closes the quoting, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

const char* PayloadName(PayloadKind kind) {
    switch (kind) {
        case PayloadKind::Text: return "text";
        case PayloadKind::Bitmap: return "bitmap";
        case PayloadKind::Random: return "random";
        case PayloadKind::Zeros: return "zeros";
        case PayloadKind::Photo: return "photo";
        case PayloadKind::Scan: return "scan";
    }
    return "?";
}

// Each draw fills eight bytes, and the tail takes one draw a byte: 13 bytes use one draw for the
// first eight and five for the rest.
Bytes MakeRandomBytes(size_t bytes, uint32_t seed) {
    Bytes out(bytes);
    std::mt19937_64 rng(seed);
    size_t k = 0;
    for (; k + 8 <= bytes; k += 8) {
        const uint64_t v = rng();
        std::memcpy(&out[k], &v, 8);
    }
    for (; k < bytes; ++k) out[k] = static_cast<uint8_t>(rng());
    return out;
}

// The seeds are constants, so a kind and size give the same bytes in every run and the cached
// containers stay usable. Changing a seed or a generator changes the hash and makes new cache
// files. Text depends on the machine's files instead.
Bytes MakePayload(PayloadKind kind, size_t bytes) {
    switch (kind) {
        case PayloadKind::Text: return MakeTextLike(bytes);
        case PayloadKind::Bitmap: return MakeBitmapLike(bytes);
        case PayloadKind::Random: return MakeRandomBytes(bytes, 0x5EED0001u);
        case PayloadKind::Zeros: return Bytes(bytes, 0);
        case PayloadKind::Photo: return MakeBmpLike(bytes, 24, MakePhotoPixels, 0x9407u);
        case PayloadKind::Scan: return MakeBmpLike(bytes, 8, MakeScanPixels, 0x5CA4u);
    }
    return {};
}

Bytes MakeBitmapPixels(int width, int height, uint32_t seed) {
    constexpr int kTile = 64;
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Bytes out(w * h * 3);
    std::mt19937 rng(seed);
    // Rounds up so that a partial tile at the edge has an entry too: width 65 needs 2 tiles.
    const size_t tilesAcross = (w + kTile - 1) / kTile;
    const size_t tilesDown = (h + kTile - 1) / kTile;
    struct Tile {
        int kind;          // 0 flat, 1 horizontal gradient, 2 vertical gradient, 3 faint noise, 4 noise
        uint8_t base[3];
        int step[3];
    };
    std::vector<Tile> tiles(tilesAcross * tilesDown);
    for (Tile& t : tiles) {
        // Of ten equally likely draws, three give flat tiles, two each kind of gradient, two faint
        // noise and one full noise.
        const auto pick = rng() % 10;
        t.kind = pick < 3 ? 0 : pick < 5 ? 1 : pick < 7 ? 2 : pick < 9 ? 3 : 4;
        for (int c = 0; c < 3; ++c) {
            t.base[c] = static_cast<uint8_t>(rng());
            t.step[c] = static_cast<int>(rng() % 5) - 2;
        }
    }
    std::minstd_rand noise(seed ^ 0x9E3779B9u);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &out[y * w * 3];
        for (size_t x = 0; x < w; ++x) {
            const Tile& t = tiles[(y / kTile) * tilesAcross + x / kTile];
            const int tx = static_cast<int>(x % kTile), ty = static_cast<int>(y % kTile);
            for (int c = 0; c < 3; ++c) {
                int v = t.base[c];
                switch (t.kind) {
                    case 1: v += t.step[c] * tx; break;
                    case 2: v += t.step[c] * ty; break;
                    case 3: v += static_cast<int>(noise() & 7) - 4; break;
                    case 4: v = static_cast<int>(noise() & 0xFF); break;
                    default: break;
                }
                // The cast wraps instead of clamping: base 250 with step 2 at tx 10 is 270, stored
                // as 14. Steep gradients therefore show jumps.
                row[x * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>(v);
            }
        }
    }
    return out;
}

// Each pixel starts at level 110, adds five sine waves per channel, is blended with the shapes
// that reach it, and gets the noise last. That is 15 sines and 40 distances a pixel, so large
// pictures take a while to make.
Bytes MakePhotoPixels(int width, int height, uint32_t seed) {
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Bytes out(w * h * 3);
    std::mt19937 rng(seed);
    auto unit = [&] { return static_cast<double>(rng() % 1000) / 1000.0; };
    struct Wave {
        double fx, fy, phase, amplitude;
    };
    std::vector<Wave> waves[3];
    for (auto& channel : waves) {
        // The braces fix the order of the draws, left to right, which keeps the picture the same
        // for a seed. Frequencies stay below 6 radians across the picture, less than one full
        // wave.
        for (int k = 0; k < 5; ++k)
            channel.push_back({unit() * 6.0 / static_cast<double>(w), unit() * 6.0 / static_cast<double>(h), unit() * 6.3,
                               10.0 + static_cast<double>(rng() % 30)});
    }
    struct Shape {
        double x, y, radius, edge;
        double color[3];
    };
    std::vector<Shape> shapes(40);
    for (Shape& s : shapes) {
        // The + 1 keeps the divisor above zero for pictures narrower than 6 pixels.
        s = {static_cast<double>(rng() % w), static_cast<double>(rng() % h), 20.0 + static_cast<double>(rng() % (w / 6 + 1)),
             2.0 + static_cast<double>(rng() % 12), {}};
        for (double& c : s.color) c = static_cast<double>(rng() % 256);
    }
    std::minstd_rand noise(seed ^ 0x9E3779B9u);
    // Lives outside both loops, because a pixel that keeps its grain takes it from the pixel
    // before, across row ends too.
    int grain[3] = {0, 0, 0};
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &out[y * w * 3];
        for (size_t x = 0; x < w; ++x) {
            double v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = 110;
                for (const Wave& wave : waves[c])
                    v[c] += wave.amplitude * std::sin(wave.fx * static_cast<double>(x) + wave.fy * static_cast<double>(y) + wave.phase);
            }
            for (const Shape& s : shapes) {
                const double d = std::hypot(static_cast<double>(x) - s.x, static_cast<double>(y) - s.y);
                if (d > s.radius + s.edge) continue;
                // Opacity is 0.8 inside the radius and falls to 0 over the edge. With radius 100,
                // edge 10 and d 105 it is 0.8 * 0.5 = 0.4. Shapes blend in list order, so a later
                // one lies over an earlier one.
                const double a = 0.8 * (d < s.radius ? 1.0 : 1.0 - (d - s.radius) / s.edge);
                for (int c = 0; c < 3; ++c) v[c] = v[c] * (1 - a) + s.color[c] * a;
            }
            // One draw serves the whole pixel: bits 16 to 19 decide whether the grain is renewed,
            // bits 0 to 11 give four bits to each channel's level.
            const auto draw = static_cast<uint32_t>(noise());
            if (((draw >> 16) & 15) >= kPhotoGrainKept) {
                for (int c = 0; c < 3; ++c) grain[c] = kPhotoGrain[(draw >> (4 * c)) & 15];
            }
            for (int c = 0; c < 3; ++c) row[x * 3 + static_cast<size_t>(c)] = Clamp(std::floor(v[c]) + grain[c]);
        }
    }
    return out;
}

Bytes MakeScanPixels(int width, int height, uint32_t seed) {
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Bytes out(w * h);
    std::mt19937 rng(seed);
    std::minstd_rand noise(seed ^ 0x9E3779B9u);
    // Glyphs: 5 x 7 cells of ink, each cell 3 x 3 pixels, 18 x 30 pixels a letter with its gaps,
    // lines 48 pixels apart with margins; one letter in six a space.
    constexpr size_t kCell = 3, kLetterWidth = 18, kLine = 48, kMargin = 120;
    std::vector<uint64_t> glyphs(64);
    // The mask leaves 35 random bits, one for each of the 5 x 7 cells.
    for (uint64_t& g : glyphs) g = (static_cast<uint64_t>(rng()) << 32 | rng()) & ((uint64_t{1} << 35) - 1);
    // A page no wider than its two margins gets no letters, and the test keeps the unsigned
    // subtraction from wrapping. At 4096 pixels it is 3856 / 18 = 214 letters.
    const size_t lettersAcross = w > 2 * kMargin ? (w - 2 * kMargin) / kLetterWidth : 0;
    // The extra line covers the rows after the last full one: a height of 100 reaches line index
    // 2, so three lines are needed.
    std::vector<uint8_t> text(lettersAcross * (h / kLine + 1));
    // 0xFF stands for a space and can't clash with a glyph index, which is 0 to 63.
    for (uint8_t& t : text) t = static_cast<uint8_t>(rng() % 6 == 0 ? 0xFF : rng() % 64);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &out[y * w];
        const double tone = 226.0 + 4.0 * std::sin(static_cast<double>(y) * 0.002);
        const size_t line = y / kLine, inLine = y % kLine;
        for (size_t x = 0; x < w; ++x) {
            double v = tone + 3.0 * std::sin(static_cast<double>(x) * 0.0015) + kPaperGrain[noise() & 15];
            if (inLine >= 9 && inLine < 9 + 7 * kCell && x >= kMargin && x < kMargin + lettersAcross * kLetterWidth) {
                const size_t letter = (x - kMargin) / kLetterWidth, inLetter = (x - kMargin) % kLetterWidth;
                const uint8_t t = text[line * lettersAcross + letter];
                if (t != 0xFF && inLetter < 5 * kCell) {
                    // Cells are numbered row by row. With inLine 16 and inLetter 7 this is (7 / 3)
                    // * 5 + 7 / 3 = 12; the largest is 6 * 5 + 4 = 34, the last bit of the mask.
                    const size_t bit = ((inLine - 9) / kCell) * 5 + inLetter / kCell;
                    if ((glyphs[t] >> bit) & 1u) v = 40.0 + static_cast<double>(noise() % 24);
                }
            }
            row[x] = Clamp(v);
        }
    }
    return out;
}

// j counts the bytes the stream expands to, not those written to s; the copy distances and the end
// of the loop depend on it.
Bytes MakePixelStream(CopyMix mix, size_t outputBytes, uint32_t seed) {
    Bytes s;
    s.reserve(mix == CopyMix::Long ? outputBytes / 32 : outputBytes);
    std::mt19937 rng(seed);
    size_t j = 0;
    auto literal = [&](uint8_t b) {
        if (b != 0) {
            s.push_back(b);
        } else {
            // A zero byte opens a copy, so a literal zero is written as a zero followed by a zero
            // count.
            s.push_back(0);
            s.push_back(0);
        }
        ++j;
    };
    // Picks 1 to 3 once in smallShare draws, otherwise 4 to 1024 or 4 to the whole reach with
    // equal chance, each limited by the output so far. With j at 100 both longer ranges are 4 to
    // 100. The cap of 65535 fits the two distance bytes. The literals before the main loop ensure
    // there is output to point back to.
    auto distance = [&](size_t smallShare) -> size_t {
        const size_t reach = std::min<size_t>(j, 65535);
        if (reach < 4 || rng() % smallShare == 0) return 1 + rng() % std::min<size_t>(reach, 3);
        if (rng() % 2 == 0) return 4 + rng() % (std::min<size_t>(reach, 1024) - 3);
        return 4 + rng() % (reach - 3);
    };
    while (j < std::min<size_t>(outputBytes, 64)) literal(static_cast<uint8_t>(1 + rng() % 255));
    while (j < outputBytes) {
        const bool copy = mix == CopyMix::Long ? rng() % 8 != 0 : rng() % 2 == 0;
        if (!copy) {
            const size_t run = mix == CopyMix::Long ? 1 + rng() % 8 : 1 + rng() % 4;
            for (size_t k = 0; k < run && j < outputBytes; ++k)
                literal(rng() % 10 == 0 ? 0 : static_cast<uint8_t>(rng()));
            continue;
        }
        size_t n = mix == CopyMix::Long ? 128 + rng() % 128 : 1 + rng() % 12;
        // The last copy is shortened to end exactly at outputBytes. It stays at least 1 because j
        // is below outputBytes here; a count of 0 would read as a literal zero.
        n = std::min(n, outputBytes - j);
        const size_t d = distance(mix == CopyMix::Long ? 16 : 8);
        s.push_back(0);
        s.push_back(static_cast<uint8_t>(n));
        s.push_back(static_cast<uint8_t>(d));
        s.push_back(static_cast<uint8_t>(d >> 8));
        j += n;
    }
    return s;
}

bool ReadWholeFile(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out->assign(static_cast<size_t>(size), 0);
    if (size > 0) in.read(reinterpret_cast<char*>(out->data()), size);
    // An empty file counts as read. A short read returns false, with *out already resized.
    return static_cast<bool>(in) || size == 0;
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The result is part of the cache file names, so any change here leaves the existing files unused.
// Taking eight bytes a step gives other values than bytewise FNV-1a, and they depend on the
// machine's byte order.
uint64_t HashBytes(const uint8_t* data, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a, eight bytes a step
    size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        uint64_t v;
        std::memcpy(&v, data + k, 8);
        h = (h ^ v) * 0x100000001B3ull;
    }
    for (; k < size; ++k) h = (h ^ data[k]) * 0x100000001B3ull;
    return h ^ size;
}

Bytes CachedMscompress(const Bytes& content, const std::string& name, std::string* rawPath, std::string* szddPath) {
    const std::string dir = CurrentSettings().cacheDir;
    char stem[128];
    // For example "text-65536-" and then 16 hex digits.
    std::snprintf(stem, sizeof stem, "%s-%zu-%016llx", name.c_str(), content.size(),
                  static_cast<unsigned long long>(HashBytes(content.data(), content.size())));
    const std::string raw = dir + "/" + stem + ".raw";
    const std::string szdd = dir + "/" + stem + ".szdd";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const bool keepRaw = rawPath != nullptr;
    if (keepRaw && !fs::exists(raw)) {
        // Written under a name of this process's own and then renamed, so a half-written file
        // never stands at the final path, where exists() would accept it.
        const std::string tmp = raw + ".tmp" + std::to_string(getpid());
        if (!WriteWholeFile(tmp, content)) return {};
        fs::rename(tmp, raw, ec);
    }
    // mscompress names its output after its input ("x" -> "x_") and leaves a partial file when
    // stopped: it works in a folder of its own, and only a finished container is moved in.
    if (!fs::exists(szdd)) {
        // Inside the cache folder, so the rename of the result stays on one file system; the
        // process id keeps parallel runs apart.
        const std::string work = dir + "/mscompress-" + std::to_string(getpid());
        fs::remove_all(work, ec);
        fs::create_directories(work, ec);
        const std::string in = work + "/" + stem;
        if (!WriteWholeFile(in, content)) return {};
        const std::string cmd = "mscompress " + Quote(in) + " >/dev/null";
        std::fprintf(stderr, "making %s with mscompress (once; later runs take it from the cache)\n", szdd.c_str());
        const int status = std::system(cmd.c_str());
        fs::rename(in + "_", szdd, ec);
        fs::remove_all(work, ec);
        if (status != 0 || ec) return {};
    }
    Bytes container;
    if (!ReadWholeFile(szdd, &container)) return {};
    // Set only after the container has been read, so a failure leaves the caller's strings as they
    // were.
    if (rawPath != nullptr) *rawPath = raw;
    if (szddPath != nullptr) *szddPath = szdd;
    return container;
}

Bytes CachedEncoded(const Bytes& content, const std::string& name, std::string* szddPath) {
    const std::string dir = CurrentSettings().cacheDir;
    char stem[128];
    std::snprintf(stem, sizeof stem, "%s-%zu-%016llx", name.c_str(), content.size(),
                  static_cast<unsigned long long>(HashBytes(content.data(), content.size())));
    // The extra ".encoded" keeps this container apart from the one mscompress makes of the same
    // content, which shares the stem.
    const std::string szdd = dir + "/" + stem + ".encoded.szdd";
    std::error_code ec;
    fs::create_directories(dir, ec);
    Bytes container;
    // A failed read counts as a cache miss; whatever it left in container is replaced by the
    // encoder's result.
    if (!ReadWholeFile(szdd, &container)) {
        std::fprintf(stderr, "making %s with our encoder (once; later runs take it from the cache)\n", szdd.c_str());
        container = writers::WriteSzdd(content);
        const std::string tmp = szdd + ".tmp" + std::to_string(getpid());
        if (!WriteWholeFile(tmp, container)) return {};
        fs::rename(tmp, szdd, ec);
        if (ec) return {};
    }
    if (szddPath != nullptr) *szddPath = szdd;
    return container;
}

}  // namespace bench
