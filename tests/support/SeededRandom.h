// Random numbers for the tests, from a seed every failure names.
//
// SeededRandom random;      a fresh seed per object, or the one in VELMORIN_TEST_SEED
// SeededRandom random(11);  a fixed seed: the same numbers on every run and platform
//
// The seed is printed, recorded as the test's "seed" property (in --gtest_output=xml) and held
// in a scoped trace while the object lives, so every failure it sees lists it. To replay a
// failing run:  VELMORIN_TEST_SEED=<seed> ctest --preset native -R <test>
// The numbers are mt19937's raw output, the same everywhere (its distributions are not).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace testsupport {

class SeededRandom {
public:
    using result_type = uint32_t;

    SeededRandom();
    explicit SeededRandom(uint32_t fixedSeed);
    SeededRandom(const SeededRandom&) = delete;
    SeededRandom& operator=(const SeededRandom&) = delete;

    uint32_t operator()() { return static_cast<uint32_t>(engine_()); }
    static constexpr uint32_t min() { return 0; }
    static constexpr uint32_t max() { return UINT32_MAX; }
    uint32_t Seed() const { return seed_; }

private:
    struct Origin {
        uint32_t seed;
        const char* how;  // "fixed", or where a run's seed came from
    };
    static Origin Draw();
    explicit SeededRandom(Origin origin);

    uint32_t seed_;
    std::mt19937 engine_;
    ::testing::ScopedTrace trace_;
};

}  // namespace testsupport
