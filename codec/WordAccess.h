// Words and short runs of bytes at any alignment, through memcpy (one move instruction each on
// x86), for the hot loops of the expansions. Native byte order: the callers that give the
// bytes of a word a meaning check that it is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// N bytes from `from` to `to`, all loaded before any is stored.
template <size_t N>
inline void Move(uint8_t* to, const uint8_t* from) {
    uint8_t unit[N];
    std::memcpy(unit, from, N);
    std::memcpy(to, unit, N);
}
