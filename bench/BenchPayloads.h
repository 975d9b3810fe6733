// The payloads the benchmarks run on, made at run time from a seed or from the machine's own
// text files, and their SZDD containers, made once by mscompress and kept in the cache folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

enum class PayloadKind { Text, Bitmap, Random, Zeros, Photo, Scan };
const char* PayloadName(PayloadKind kind);  // "text", "bitmap", "random", "zeros", "photo", "scan"

// `bytes` bytes of: text files of /usr/include and /usr/share/doc back to back (repeated when
// they run out); a 24-bit bottom-up BMP of 64 x 64 tiles, each flat, a gradient or noise;
// seeded random bytes; zeros; a 24-bit BMP of a photograph-like picture (MakePhotoPixels); an
// 8-bit grey BMP of a scanned page (MakeScanPixels).
Bytes MakePayload(PayloadKind kind, size_t bytes);

// Pixels of the bitmap-like picture alone: width x height x 3 bytes (blue, green, red).
Bytes MakeBitmapPixels(int width, int height, uint32_t seed);

// A photograph as a camera's sensor leaves it: smooth light (a few broad waves a channel) and
// soft-edged shapes, under noise of a few levels in every channel that neighbours often share.
// What an SZDD compressor makes of it is about 80 % literals and references of about 4 bytes,
// most of them whole pixels 3, 6, 9 ... bytes back. width x height x 3 bytes.
Bytes MakePhotoPixels(int width, int height, uint32_t seed);

// A scanned page, 8-bit grey: paper of slightly uneven tone and grain, lines of dark glyphs.
// width x height bytes.
Bytes MakeScanPixels(int width, int height, uint32_t seed);

// Seeded random bytes.
Bytes MakeRandomBytes(size_t bytes, uint32_t seed);

// The SZDD container of `content` as mscompress writes it, from the cache when an earlier run
// made it (named after `name`, the size and a hash of the bytes); empty on failure. With
// rawPath the content is kept in the cache as well, at that path; szddPath gets the container's.
Bytes CachedMscompress(const Bytes& content, const std::string& name, std::string* rawPath = nullptr,
                       std::string* szddPath = nullptr);

// The SZDD container of `content` as our own encoder (host/writers WriteSzdd) writes it, kept in
// the cache the same way (its optimal parse is slow on large content).
Bytes CachedEncoded(const Bytes& content, const std::string& name, std::string* szddPath = nullptr);

// Token streams for ExpandPixelStream that produce exactly `outputBytes` bytes (shorter when a
// stream cannot end there): mostly back-copies of 128 to 255 bytes (long), or of 1 to 12 bytes
// mixed with literals (short); distances from 1 to 65535, all inside what is already out.
enum class CopyMix { Long, Short };
Bytes MakePixelStream(CopyMix mix, size_t outputBytes, uint32_t seed);

bool ReadWholeFile(const std::string& path, Bytes* out);
bool WriteWholeFile(const std::string& path, const Bytes& bytes);
uint64_t HashBytes(const uint8_t* data, size_t size);

}  // namespace bench
