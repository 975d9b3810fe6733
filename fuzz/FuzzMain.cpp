// The libFuzzer entry of one target; VELMORIN_FUZZ_TARGET_NAME names it (FuzzHarness.h).
#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzharness::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static local is initialised once, on the first input, so the lookup by name is not
    // repeated for later ones; an unknown name aborts before any input is run.
    static const fuzzharness::Harness run = [] {
        fuzzharness::Harness h = fuzzharness::FindTarget(VELMORIN_FUZZ_TARGET_NAME);
        if (h == nullptr) {
            std::fprintf(stderr, "no fuzz target %s\n", VELMORIN_FUZZ_TARGET_NAME);
            std::abort();
        }
        return h;
    }();
    return run(data, size);
}
