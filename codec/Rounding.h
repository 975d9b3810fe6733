// Rows of the stored formats and of a DIB are padded to a multiple of 4 bytes.
#pragma once

#include <type_traits>

// The smallest multiple of 4 not below v, in v's unsigned type: it wraps as that type does
// (the formats' writers computed row lengths in wrapping 32-bit arithmetic).
template <typename U>
constexpr U RoundUp4(U v) {
    static_assert(std::is_unsigned<U>::value, "rounded in an unsigned type, so that it wraps instead of overflowing");
    return static_cast<U>((v + 3u) & ~U{3});
}
