// Every fuzz target's rules, run in the ordinary builds (and under ASan + UBSan in
// native-asan): on the whole seed corpus that our writers make, and on every input that once
// broke a rule, kept here under the name of what broke.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzHarness.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzReplay, EverySeedKeepsEveryRule) {
    fuzzharness::Prepare();
    size_t count = 0;
    const fuzzharness::Target* targets = fuzzharness::Targets(&count);
    const fs::path seeds = fs::path(VELMORIN_FUZZ_SEEDS);
    for (size_t i = 0; i < count; ++i) {
        const fs::path dir = seeds / targets[i].name;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        size_t replayed = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const Bytes input = ReadAll(entry.path());
            SCOPED_TRACE(entry.path().string());
            targets[i].run(input.data(), input.size());  // a broken rule aborts with its name
            ++replayed;
        }
        EXPECT_GT(replayed, 0u) << targets[i].name << " has no seeds";
    }
}

// Inputs the fuzzers found, as hex, named after what they broke.
struct Regression {
    const char* name;
    const char* target;
    const char* hex;
};

const Regression kRegressions[] = {
    // (none found in the plug-ins so far; see docs/reliability.md)
    {"empty-input-expands-nothing", "expand_lzss", ""},
};

TEST(FuzzReplay, KeptInputsKeepEveryRule) {
    fuzzharness::Prepare();
    for (const Regression& r : kRegressions) {
        SCOPED_TRACE(r.name);
        const fuzzharness::Harness run = fuzzharness::FindTarget(r.target);
        ASSERT_NE(run, nullptr) << r.target;
        const Bytes input = testsupport::FromHex(r.hex);
        run(input.data(), input.size());
    }
}

}  // namespace
