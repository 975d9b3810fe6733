#include "SeededRandom.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

// The replay seed when VELMORIN_TEST_SEED holds one, otherwise a fresh one.
SeededRandom::Origin SeededRandom::Draw() {
    const char* replay = std::getenv("VELMORIN_TEST_SEED");
    if (replay != nullptr && *replay != '\0') {
        return {static_cast<uint32_t>(std::strtoul(replay, nullptr, 10)), "from VELMORIN_TEST_SEED"};
    }
    return {std::random_device{}(), "drawn; replay with VELMORIN_TEST_SEED"};
}

SeededRandom::SeededRandom() : SeededRandom(Draw()) {
    // A drawn seed is shown even when the run ends without a failure report (a sanitizer's abort).
    std::printf("seed %u\n", seed_);
    std::fflush(stdout);
}

SeededRandom::SeededRandom(uint32_t fixedSeed) : SeededRandom(Origin{fixedSeed, "fixed"}) {}

SeededRandom::SeededRandom(Origin origin)
    : seed_(origin.seed),
      engine_(origin.seed),
      trace_(__FILE__, __LINE__, "seed " + std::to_string(origin.seed) + " (" + origin.how + ")") {
    // Inside a test the seed goes into its record; fixture writers also run outside one.
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ::testing::Test::RecordProperty("seed", std::to_string(origin.seed));
    }
}

}  // namespace testsupport
