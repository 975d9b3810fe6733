// The CMP pictures that the test run writes and Debian's mscompress packs into GMP files
// (pictplug-fixture8.cmp_, pictplug-fixture24.cmp_ in the build folder) for the contract test.
#pragma once

#include "PictureWriter.h"

namespace gmpfixture {

inline writers::StoredPicture Picture8() { return writers::PatternPicture(41, 17, 8, 2024, 230); }
inline writers::StoredPicture Picture24() { return writers::PatternPicture(23, 9, 24, 99); }
constexpr const char* kCmp8 = "pictplug-fixture8.cmp";
constexpr const char* kCmp24 = "pictplug-fixture24.cmp";
constexpr const char* kGmp8 = "pictplug-fixture8.cmp_";
constexpr const char* kGmp24 = "pictplug-fixture24.cmp_";

}  // namespace gmpfixture
