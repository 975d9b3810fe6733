// What the core words once for its C++ front ends (the CLI and its encoder): the words of
// formats, limits and cut entries, so that every message says them the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PluginSet.h"
#include "velmorin.h"

namespace core {

// What a file is, in words, from its first bytes and its name: "CLA archive", "FMP picture (CMP
// in an SZDD container)" (GMP and FMP are one format under two names; the name tells which).
std::string FormatWords(const std::string& name, const uint8_t* head, size_t length);
// The words of the pixel limit, for every front end that holds one: "30000 x 30000 is 858
// Mpixel, above the limit of 256 Mpixel", or "" when the picture is within it (0: no limit).
std::string PixelLimitWords(int64_t width, int64_t height, uint64_t maxPixels);
// "cut short: the archive holds 3900 of its 4000 bytes".
std::string CutShortWords(uint64_t present, uint64_t size);
// "directory cut short: the header claims 12 entries, the archive holds 5 slots".
std::string DirectoryCutWords(uint64_t claimed, uint64_t held);
// "the picture has no pixels (0 x 5)".
std::string NoPixelsWords(int64_t width, int64_t height);

// Why neither plug-in takes a file whose head is `head`, as the rest of a one-line message.
std::string WhyNotOurs(const std::string& name, const uint8_t* head, size_t length);

}  // namespace core
