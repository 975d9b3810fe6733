// The native benchmark program. Our own --velmorin_* flags choose payload sizes and the cache;
// everything else goes to Google Benchmark. bench/run passes the repetitions and the random
// interleaving that puts every case's repetitions side by side with its peers'.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchPayloads.h"
#include "BenchRegistry.h"
#include "BenchSettings.h"
#include "ByteOrder.h"
#include "ExpandLzss.h"
#include "SzddFormat.h"
#include "PeakMemory.h"
#include "ExtractRaceArchive.h"
#include "PngRacePictures.h"

namespace bench {

// The processor beside every table: its model and how many processors this process may use.
void AddMachineContext() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown";
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    benchmark::AddCustomContext("cpu_model", model);
    benchmark::AddCustomContext("cores", std::to_string(cores));
}

void AddCase(const std::string& name, size_t bytes, std::function<void()> body, const std::string& error,
             const std::map<std::string, double>& counters) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [body, bytes, error, counters](benchmark::State& state) {
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (auto _ : state) body();
        if (bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
        for (const auto& [key, value] : counters) state.counters[key] = value;
    });
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    if (CurrentSettings().smoke) b->Iterations(1)->Repetitions(1);
}

// Child mode: the least a process does to take an SZDD container apart, the extraction race's
// yardstick (bench/extract_race.py): the file mapped whole (its quickest read: no copy, and no
// block cleared or faulted in for it), expanded once by ExpandLzss into a block not cleared
// first, the content written out in one go to a new file.
int ExpandFileChild(const std::string& inAndOut) {
    const size_t colon = inAndOut.find(':');
    if (colon == std::string::npos) return 2;
    const int in = open(inAndOut.substr(0, colon).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0) return 1;
    const bool sized = fstat(in, &st) == 0 && st.st_size >= static_cast<off_t>(kSzddHeaderSize) && st.st_size <= UINT32_MAX;
    const auto length = static_cast<size_t>(st.st_size);
    void* mapped = sized ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, in, 0) : MAP_FAILED;
    close(in);
    if (mapped == MAP_FAILED) return 1;
    const auto* container = static_cast<const uint8_t*>(mapped);
    const uint32_t size = ReadLe32(container + kSzddExpandedSizeOffset);
    auto* content = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (content == nullptr) return 1;
    ExpandLzss(container + kSzddHeaderSize, static_cast<uint32_t>(length - kSzddHeaderSize), content, size);
    munmap(mapped, length);
    // A new file, not the last run's truncated: ext4 starts writing a file truncated and
    // written again out to disk when it is closed (velmorin's outputs replace theirs by
    // exchange, which it does not).
    const std::string out = inAndOut.substr(colon + 1);
    unlink(out.c_str());
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < size) {
        const ssize_t n = write(fd, content + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    std::free(content);
    return fd >= 0 && close(fd) == 0 && done == size ? 0 : 1;
}

}  // namespace bench

int main(int argc, char** argv) {
    if (!bench::ParseSettings(&argc, argv)) return 2;
    if (!bench::CurrentSettings().peakPicture.empty()) return bench::RunPeakPictureChild(bench::CurrentSettings().peakPicture);
    if (!bench::CurrentSettings().expandFile.empty()) return bench::ExpandFileChild(bench::CurrentSettings().expandFile);
    benchmark::Initialize(&argc, argv);
    bench::AddMachineContext();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    std::fprintf(stderr, "making the payloads and checking every routine's output once...\n");
    const std::string& groups = bench::CurrentSettings().groups;
    auto wanted = [&](const char* group) { return ("," + groups + ",").find(std::string(",") + group + ",") != std::string::npos; };
    if (wanted("lzss") || bench::CurrentSettings().prepareOnly) bench::RegisterLzssBenchmarks();
    // The pictures bench/png_race.py converts: 8000 x 6000, or a small one for the smoke.
    const bool smoke = bench::CurrentSettings().smoke;
    if (bench::CurrentSettings().prepareOnly || smoke) {
        if (!bench::PreparePngRacePictures(smoke ? 64 : 8000, smoke ? 48 : 6000)) return 1;
        // The archive bench/extract_race.py takes apart: 64 MiB of entries, 64 KiB for the smoke.
        if (!bench::PrepareExtractRace(smoke ? bench::kMiB / 16 : 64 * bench::kMiB)) return 1;
        if (bench::CurrentSettings().prepareOnly) return 0;
    }
    if (wanted("pixel")) bench::RegisterPixelCodecBenchmarks();
    if (wanted("plugin")) bench::RegisterPluginBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
