// The i686 ExpandLzss against the system's own LZ32 (LZOpenFileA + LZRead), in one 32-bit
// program run under Wine, on the containers that the native benchmark program made and listed
// (--velmorin_prepare). Like for like, both sides start from the file, and ours goes the
// plug-in's way (pictplug's input stage): the file opened and its size asked (CreateFileA,
// GetFileSize), its head read (ReadFile of 2048 bytes), a fresh heap block of kLzssFilePiece
// bytes taken on every call (HeapAlloc, as the plug-in's working buffers), the rest of the file
// read into it a piece at a time (ReadFile), each piece expanded as it comes (ExpandLzssChunk),
// the block freed; LZ32 reads the file as it expands. Both write into the same output buffer.
// The earlier harness, the whole container read into a block made and touched before timing
// and expanded at once, is kept as "ExpandLzss-ready" for bitmap-like content. Each payload is
// first expanded once both ways and checked against its content; then the repetitions alternate
// the sides, ABAB then BABA, so drift hits them alike.
// Prints the runs as Google Benchmark's JSON, which bench/ratio_table.py reads with the rest.
//
// Usage: velmorin_bench_lz32 MANIFEST REPETITIONS   (manifest lines: name rawPath szddPath)
#include <windows.h>
#include <lzexpand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ExpandLzss.h"
#include "ExpandLzssChunks.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr DWORD kHeaderSize = 14;
constexpr DWORD kHeadLength = 2048;  // what the plug-in reads first, for recognition

// The manifest holds the paths as the Linux side sees them; Wine shows that tree as drive Z:.
std::string WindowsPath(const std::string& path) {
    std::string p = path[0] == '/' ? "Z:" + path : path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

bool ReadAll(const std::string& path, Bytes* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out->assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
    const size_t got = out->empty() ? 0 : std::fread(out->data(), 1, out->size(), f);
    std::fclose(f);
    return size >= 0 && got == out->size();
}

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The container read from its file into `block`, then expanded.
bool ReadAndExpand(HANDLE file, uint8_t* block, DWORD size, Bytes& output) {
    DWORD got = 0;
    const BOOL read = ReadFile(file, block, size, &got, nullptr);
    CloseHandle(file);
    if (read == 0 || got != size || size < kHeaderSize) return false;
    ExpandLzss(block + kHeaderSize, size - kHeaderSize, output.data(), static_cast<uint32_t>(output.size()));
    return true;
}

bool ReadExactly(HANDLE file, uint8_t* to, DWORD length) {
    DWORD got = 0;
    return ReadFile(file, to, length, &got, nullptr) != 0 && got == length;
}

HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The plug-in's path: the file's size asked, its head read, a fresh block of a piece, the rest
// read into it piece by piece and each expanded as it comes, the block freed.
bool ExpandInPieces(HANDLE file, Bytes& output) {
    const DWORD size = GetFileSize(file, nullptr);
    uint8_t head[kHeadLength];
    const DWORD headLength = size < kHeadLength ? size : kHeadLength;
    if (size == INVALID_FILE_SIZE || size < kHeaderSize || !ReadExactly(file, head, headLength)) return false;
    auto* piece = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size < kLzssFilePiece ? size : kLzssFilePiece));
    if (piece == nullptr) return false;
    LzssChunks chunks;
    StartLzssChunks(&chunks, output.data(), static_cast<uint32_t>(output.size()));
    ExpandLzssChunk(&chunks, head + kHeaderSize, headLength - kHeaderSize);
    bool done = true;
    for (DWORD left = size - headLength; left > 0 && done;) {
        const DWORD n = left < kLzssFilePiece ? left : kLzssFilePiece;
        done = ReadExactly(file, piece, n);
        if (done) ExpandLzssChunk(&chunks, piece, n);
        left -= n;
    }
    FinishLzssChunks(&chunks);
    HeapFree(GetProcessHeap(), 0, piece);
    return done;
}

bool RunExpandLzss(const std::string& path, Bytes& output) {
    const HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool done = ExpandInPieces(file, output);
    CloseHandle(file);
    return done;
}

// The earlier harness: into `container`, made (and touched) before the timing.
bool RunExpandLzssReady(const std::string& path, Bytes& container, Bytes& output) {
    const HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    return ReadAndExpand(file, container.data(), static_cast<DWORD>(container.size()), output);
}

// Bytes LZRead delivered, or -1 when the container cannot be opened.
long RunLzRead(const std::string& path, Bytes& output) {
    OFSTRUCT scratch;
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const INT handle = LZOpenFileA(name.data(), &scratch, OF_READ);
    if (handle < 0) return -1;
    const INT got = LZRead(handle, reinterpret_cast<LPSTR>(output.data()), static_cast<INT>(output.size()));
    LZClose(handle);
    return got;
}

bool first = true;
void Emit(const std::string& name, double ms, const char* error) {
    std::printf("%s\n    {\"name\": \"%s\", \"run_type\": \"iteration\", \"iterations\": 1, \"real_time\": %.6f, "
                "\"time_unit\": \"ms\"%s%s%s}",
                first ? "" : ",", name.c_str(), ms, error != nullptr ? ", \"error_occurred\": true, \"error_message\": \"" : "",
                error != nullptr ? error : "", error != nullptr ? "\"" : "");
    first = false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MANIFEST REPETITIONS\n", argv[0]);
        return 2;
    }
    const int repetitions = std::max(1, std::atoi(argv[2]));
    FILE* manifest = std::fopen(WindowsPath(argv[1]).c_str(), "r");
    if (manifest == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::printf("{\n  \"context\": {\"program\": \"velmorin_bench_lz32\"},\n  \"benchmarks\": [");
    char name[64], raw[1024], szdd[1024];
    while (std::fscanf(manifest, "%63s %1023s %1023s", name, raw, szdd) == 3) {
        const std::string ours = std::string("lz32/") + name + "/ExpandLzss";
        const std::string ready = std::string("lz32/") + name + "/ExpandLzss-ready";
        const std::string theirs = std::string("lz32/") + name + "/LZRead";
        const bool withReady = std::strcmp(name, "bitmap") == 0;
        const std::string szddPath = WindowsPath(szdd);
        Bytes content, container;
        const char* error = nullptr;
        if (!ReadAll(WindowsPath(raw), &content) || !ReadAll(szddPath, &container) || container.size() < kHeaderSize)
            error = "cannot read the payload or its container";
        Bytes output(content.size() + 4, 0xA5);
        if (error == nullptr) {
            output.resize(content.size());
            if (!RunExpandLzss(szddPath, output) || output != content) error = "ExpandLzss output differs from the content";
            std::fill(output.begin(), output.end(), 0);
            if (error == nullptr && (!RunExpandLzssReady(szddPath, container, output) || output != content))
                error = "ExpandLzss output differs from the content";
            std::fill(output.begin(), output.end(), 0);
            if (error == nullptr && (RunLzRead(szddPath, output) != static_cast<long>(content.size()) || output != content))
                error = "LZRead output differs from the content";
        }
        if (error != nullptr) {
            std::fprintf(stderr, "%s: %s\n", name, error);
            Emit(ours, 0, error);
            if (withReady) Emit(ready, 0, error);
            Emit(theirs, 0, error);
            continue;
        }
        // Each round runs every side once, in an order that turns round every round.
        std::vector<int> sides = {0, 2};
        if (withReady) sides.insert(sides.begin() + 1, 1);
        for (int r = 0; r < repetitions; ++r) {
            for (size_t k = 0; k < sides.size(); ++k) {
                const int side = sides[r % 2 == 0 ? k : sides.size() - 1 - k];
                const double start = NowMs();
                if (side == 0)
                    RunExpandLzss(szddPath, output);
                else if (side == 1)
                    RunExpandLzssReady(szddPath, container, output);
                else
                    RunLzRead(szddPath, output);
                const double ms = NowMs() - start;
                const std::string& which = side == 0 ? ours : side == 1 ? ready : theirs;
                Emit(which, ms, nullptr);
                std::fprintf(stderr, "%-34s %10.3f ms\n", which.c_str(), ms);
            }
        }
    }
    std::fclose(manifest);
    std::printf("\n  ]\n}\n");
    return 0;
}
