// The i686 ExpandLzss against the system's own LZ32 (LZOpenFileA + LZRead), in one 32-bit
// program run under Wine, on the containers that the native benchmark program made and listed
// (--velmorin_prepare). Like for like, both sides start from the file: ours reads the whole
// container (CreateFileA + ReadFile, as the plug-ins do) and then expands it; LZ32 reads it as
// it expands. Each payload is first expanded once both ways and checked against its content;
// then the repetitions alternate the two, ABAB then BABA, so drift hits both alike.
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

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 14;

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

// The container read from its file into `container` (as big as the file), then expanded.
bool RunExpandLzss(const std::string& path, Bytes& container, Bytes& output) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    const BOOL read = ReadFile(file, container.data(), static_cast<DWORD>(container.size()), &got, nullptr);
    CloseHandle(file);
    if (read == 0 || got != container.size()) return false;
    ExpandLzss(container.data() + kHeaderSize, static_cast<uint32_t>(container.size() - kHeaderSize), output.data(),
               static_cast<uint32_t>(output.size()));
    return true;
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
        const std::string theirs = std::string("lz32/") + name + "/LZRead";
        const std::string szddPath = WindowsPath(szdd);
        Bytes content, container;
        const char* error = nullptr;
        if (!ReadAll(WindowsPath(raw), &content) || !ReadAll(szddPath, &container) || container.size() < kHeaderSize)
            error = "cannot read the payload or its container";
        Bytes output(content.size() + 4, 0xA5);
        if (error == nullptr) {
            output.resize(content.size());
            if (!RunExpandLzss(szddPath, container, output) || output != content)
                error = "ExpandLzss output differs from the content";
            std::fill(output.begin(), output.end(), 0);
            if (error == nullptr && (RunLzRead(szddPath, output) != static_cast<long>(content.size()) || output != content))
                error = "LZRead output differs from the content";
        }
        if (error != nullptr) {
            std::fprintf(stderr, "%s: %s\n", name, error);
            Emit(ours, 0, error);
            Emit(theirs, 0, error);
            continue;
        }
        for (int r = 0; r < repetitions; ++r) {
            for (int k = 0; k < 2; ++k) {
                const bool expandFirst = (r % 2 == 0) == (k == 0);
                const double start = NowMs();
                if (expandFirst)
                    RunExpandLzss(szddPath, container, output);
                else
                    RunLzRead(szddPath, output);
                const double ms = NowMs() - start;
                Emit(expandFirst ? ours : theirs, ms, nullptr);
                std::fprintf(stderr, "%-28s %10.3f ms\n", (expandFirst ? ours : theirs).c_str(), ms);
            }
        }
    }
    std::fclose(manifest);
    std::printf("\n  ]\n}\n");
    return 0;
}
