// The native side of the page's benchmark: ExpandLzss on an SZDD container's stream, GetPicture
// of pictplug.so (memory input, no progress callback, both blocks freed), and a stored
// picture's fill and copy without the plug-in (the file's bytes as rows of ROWBYTES), as the
// page times them in WebAssembly. Prints one JSON object of median nanoseconds per case.
//   velmorin_bench_web_native REPS lzss FILE... -- picture FILE... -- fill ROWBYTES FILE...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <vector>

#include "ExpandLzss.h"
#include "FillAndCopy.h"
#include "PluginModule.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename Work>
double MedianNs(int reps, Work work) {
    std::vector<double> ns;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        work();
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    std::nth_element(ns.begin(), ns.begin() + reps / 2, ns.end());
    return ns[static_cast<size_t>(reps / 2)];
}

// An SZDD container: expandedSize at offset 10, the stream from 14.
double TimeLzss(int reps, const std::vector<uint8_t>& file) {
    if (file.size() < 14) return -1;
    const uint32_t size = static_cast<uint32_t>(file[10]) | static_cast<uint32_t>(file[11]) << 8 |
                          static_cast<uint32_t>(file[12]) << 16 | static_cast<uint32_t>(file[13]) << 24;
    std::vector<uint8_t> out(size);
    const auto length = static_cast<uint32_t>(file.size() - 14);
    return MedianNs(reps, [&] { ExpandLzss(file.data() + 14, length, out.data(), size); });
}

double TimePicture(int reps, GetPictureFn getPicture, std::vector<uint8_t> file) {
    const auto length = static_cast<int32_t>(file.size());
    if (file.size() < 2048) file.resize(2048);  // recognition reads a 2048-byte head
    int32_t failed = 0;
    const double ns = MedianNs(reps, [&] {
        HLOCAL info = nullptr;
        HLOCAL bits = nullptr;
        if (getPicture(reinterpret_cast<const char*>(file.data()), length, INPUT_MEMORY, &info, &bits, nullptr, 0) != 0) {
            failed = 1;
            return;
        }
        LocalFree(info);
        LocalFree(bits);
    });
    return failed ? -1 : ns;
}

// The rows in a block of the heap's own pages, taken once and reused, as in the page.
double TimeFillAndCopy(int reps, size_t rowBytes, const std::vector<uint8_t>& file) {
    const size_t rows = rowBytes != 0 ? file.size() / rowBytes : 0;
    if (rows == 0) return -1;
    std::vector<uint8_t> block(rowBytes * rows);
    return MedianNs(reps, [&] { FillAndCopyRows(block.data(), file.data(), rowBytes, rows); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPS lzss FILE... -- picture FILE... -- fill ROWBYTES FILE...\n", argv[0]);
        return 2;
    }
    const int reps = std::max(1, std::atoi(argv[1]));
    // Natively at its best: blocks come from a heap that keeps its pages, as the WebAssembly
    // memory does, not from fresh mappings that fault in page by page on every call.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    PluginModule pictplug;
    if (!pictplug.Load(ProgramDirectory() + "/" + ModuleFileName("pictplug"))) {
        std::fprintf(stderr, "%s\n", pictplug.Error().c_str());
        return 3;
    }
    const auto getPicture = pictplug.Get<GetPictureFn>("GetPicture");
    std::string kind;
    size_t rowBytes = 0;
    std::printf("{");
    const char* comma = "";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "lzss" || arg == "picture") {
            kind = arg;
            continue;
        }
        if (arg == "fill" && i + 1 < argc) {
            kind = arg;
            rowBytes = static_cast<size_t>(std::strtoul(argv[++i], nullptr, 10));
            continue;
        }
        if (arg == "--") continue;
        const std::vector<uint8_t> file = ReadAll(arg);
        const double ns = kind == "lzss"    ? TimeLzss(reps, file)
                          : kind == "fill" ? TimeFillAndCopy(reps, rowBytes, file)
                                           : TimePicture(reps, getPicture, file);
        std::printf("%s\"%s %s\": %.0f", comma, kind.c_str(), arg.c_str(), ns);
        comma = ", ";
    }
    std::printf("}\n");
    return 0;
}
