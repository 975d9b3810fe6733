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
    {"empty-input-expands-nothing", "expand_lzss", ""},
    // A ReadFile refused while GetFile reads a listed entry's bytes: the call fails and frees
    // the block; the rule once wanted the file's bytes whatever was refused.
    {"refused-entry-read", "archive_file",
     "7E 01 C9 80 40 40 43 4C 41 00 02 00 00 00 60 00 00 00 00 FF FF FF FF 43 4C F7 41 01 00 00 00 61 "
     "A0 00 00 E4 80 00 03 00 00 01 00 60 80 00 01 99 43 FF FF FF 43 4C F7 41 11 00 00 00 61 A0 00 00 "
     "E4 80 00 03 00 00 01 00 60 80 00 01 99 43 4F 00 00 00 00 00 00 00 00 00 00 00 00 00 06 00 FF FF "
     "FF FF FF FF FF 4E 4F 55 54 C0 00 00 FF FF FF FA 00 00 00 00 00 00 00 00 00 06 00 FF FF FF FF FF "
     "FF FF FF FF 00 00 00 00 00 00 00 00 4B 00"},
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
