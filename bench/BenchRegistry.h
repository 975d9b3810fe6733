// How the benchmark files hand their cases to main: each registers its benchmarks at start-up,
// after the payloads are made and every fast routine's output has been checked once against
// its peer or reference. A case whose check failed still runs, but reports the error instead
// of a time, so the table shows it.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

namespace bench {

// Registers `name` running `body` once per iteration; `bytes` per iteration for the rate column.
// `error`, when not empty, makes the case skip with that message; `counters` are reported with
// every repetition (measured once, outside the timing, such as a peak of memory).
void AddCase(const std::string& name, size_t bytes, std::function<void()> body, const std::string& error = "",
             const std::map<std::string, double>& counters = {});

void RegisterLzssBenchmarks();
void RegisterPixelCodecBenchmarks();
void RegisterPluginBenchmarks();

}  // namespace bench
