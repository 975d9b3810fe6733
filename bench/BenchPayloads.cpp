#include "BenchPayloads.h"

#include "BenchSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace bench {
namespace {

namespace fs = std::filesystem;

void PutLe16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

bool LooksCompressed(const fs::path& p) {
    static const char* const kSkip[] = {".gz", ".bz2", ".xz", ".zst", ".lz", ".zip", ".png", ".jpg", ".gif", ".ico", ".pdf"};
    const std::string ext = p.extension().string();
    return std::any_of(std::begin(kSkip), std::end(kSkip), [&](const char* s) { return ext == s; });
}

std::vector<fs::path> TextFiles() {
    std::vector<fs::path> files;
    for (const char* root : {"/usr/include", "/usr/share/doc"}) {
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            const fs::file_status st = it->symlink_status(sec);
            if (!sec && fs::is_regular_file(st) && !LooksCompressed(it->path())) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes MakeTextLike(size_t bytes) {
    Bytes out;
    out.reserve(bytes);
    const std::vector<fs::path> files = TextFiles();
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

Bytes MakeBitmapLike(size_t bytes) {
    constexpr int kWidth = 4096;
    constexpr size_t kHeaderSize = 54;
    constexpr size_t kRowBytes = kWidth * 3;
    const size_t pixelBytes = bytes > kHeaderSize ? bytes - kHeaderSize : 0;
    const int height = static_cast<int>((pixelBytes + kRowBytes - 1) / kRowBytes);
    Bytes pixels = MakeBitmapPixels(kWidth, std::max(height, 1), 0xB17A4u);
    Bytes out(kHeaderSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(&out[2], static_cast<uint32_t>(kHeaderSize + pixels.size()));
    PutLe32(&out[10], static_cast<uint32_t>(kHeaderSize));
    PutLe32(&out[14], 40);
    PutLe32(&out[18], kWidth);
    PutLe32(&out[22], static_cast<uint32_t>(height));
    PutLe16(&out[26], 1);
    PutLe16(&out[28], 24);
    out.insert(out.end(), pixels.begin(), pixels.end());
    out.resize(bytes);
    return out;
}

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
    }
    return "?";
}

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

Bytes MakePayload(PayloadKind kind, size_t bytes) {
    switch (kind) {
        case PayloadKind::Text: return MakeTextLike(bytes);
        case PayloadKind::Bitmap: return MakeBitmapLike(bytes);
        case PayloadKind::Random: return MakeRandomBytes(bytes, 0x5EED0001u);
        case PayloadKind::Zeros: return Bytes(bytes, 0);
    }
    return {};
}

Bytes MakeBitmapPixels(int width, int height, uint32_t seed) {
    constexpr int kTile = 64;
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Bytes out(w * h * 3);
    std::mt19937 rng(seed);
    const size_t tilesAcross = (w + kTile - 1) / kTile;
    const size_t tilesDown = (h + kTile - 1) / kTile;
    struct Tile {
        int kind;          // 0 flat, 1 horizontal gradient, 2 vertical gradient, 3 faint noise, 4 noise
        uint8_t base[3];
        int step[3];
    };
    std::vector<Tile> tiles(tilesAcross * tilesDown);
    for (Tile& t : tiles) {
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
                row[x * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>(v);
            }
        }
    }
    return out;
}

Bytes MakePixelStream(CopyMix mix, size_t outputBytes, uint32_t seed) {
    Bytes s;
    s.reserve(mix == CopyMix::Long ? outputBytes / 32 : outputBytes);
    std::mt19937 rng(seed);
    size_t j = 0;
    auto literal = [&](uint8_t b) {
        if (b != 0) {
            s.push_back(b);
        } else {
            s.push_back(0);
            s.push_back(0);
        }
        ++j;
    };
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
    return static_cast<bool>(in) || size == 0;
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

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
    std::snprintf(stem, sizeof stem, "%s-%zu-%016llx", name.c_str(), content.size(),
                  static_cast<unsigned long long>(HashBytes(content.data(), content.size())));
    const std::string raw = dir + "/" + stem + ".raw";
    const std::string szdd = dir + "/" + stem + ".szdd";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const bool keepRaw = rawPath != nullptr;
    if (keepRaw && !fs::exists(raw)) {
        const std::string tmp = raw + ".tmp" + std::to_string(getpid());
        if (!WriteWholeFile(tmp, content)) return {};
        fs::rename(tmp, raw, ec);
    }
    // mscompress names its output after its input ("x" -> "x_") and leaves a partial file when
    // stopped: it works in a folder of its own, and only a finished container is moved in.
    if (!fs::exists(szdd)) {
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
    if (rawPath != nullptr) *rawPath = raw;
    if (szddPath != nullptr) *szddPath = szdd;
    return container;
}

}  // namespace bench
