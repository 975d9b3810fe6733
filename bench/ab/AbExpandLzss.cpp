// Two builds of ExpandLzss in one program (bench/ab/lzss builds each into a shared object of
// its own, loaded here side by side), run alternately on the same SZDD container into the same output: on a
// shared machine whose speed drifts, only such side-by-side rounds tell a few per cent apart.
// Checks that both give the same bytes, then prints each side's median and the ratio. Not part
// of the builds or of CI: a tool for tuning.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>

using ExpandFn = void (*)(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity);

// ExpandLzss of one build; exits when the object or the name is not there.
ExpandFn Load(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void* fn = module != nullptr ? dlsym(module, "_Z10ExpandLzssPKhjPhj") : nullptr;
    if (fn == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path, dlerror());
        std::exit(2);
    }
    return reinterpret_cast<ExpandFn>(fn);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BEFORE.so NOW.so CONTAINER.szdd [ROUNDS]\n", argv[0]);
        return 2;
    }
    const ExpandFn ExpandLzssBefore = Load(argv[1]);
    const ExpandFn ExpandLzss = Load(argv[2]);
    FILE* f = std::fopen(argv[3], "rb");
    if (f == nullptr) return 2;
    std::vector<uint8_t> container;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) container.insert(container.end(), buffer, buffer + n);
    std::fclose(f);
    if (container.size() < 14) return 2;
    const uint32_t size = container[10] | container[11] << 8 | container[12] << 16 | uint32_t{container[13]} << 24;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 21;
    const uint8_t* stream = container.data() + 14;
    const auto streamBytes = static_cast<uint32_t>(container.size() - 14);
    std::vector<uint8_t> now(size), before(size);
    ExpandLzss(stream, streamBytes, now.data(), size);
    ExpandLzssBefore(stream, streamBytes, before.data(), size);
    if (now != before) {
        std::fprintf(stderr, "the two builds give different bytes\n");
        return 1;
    }
    std::vector<double> times[2];
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (r + turn) % 2;  // ABBA: neither side always goes first
            const auto start = std::chrono::steady_clock::now();
            (side == 0 ? ExpandLzssBefore : ExpandLzss)(stream, streamBytes, now.data(), size);
            times[side].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (auto& t : times) std::sort(t.begin(), t.end());
    const double b = times[0][times[0].size() / 2], n = times[1][times[1].size() / 2];
    std::printf("before %.2f GB/s, now %.2f GB/s, now/before %.3fx (medians of %d rounds)\n", size / b / 1e9,
                size / n / 1e9, b / n, rounds);
    return 0;
}
