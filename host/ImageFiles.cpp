/*
 * Writes a decoded bitmap as a BMP file: a 14-byte file header built here, then the info and bits
 * blocks unchanged.
 */
#include "ImageFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace host {

bool WriteBmp(std::FILE* out, const Dib& dib, std::string& error) { return WriteBmp(out, dib.View(), error); }

bool WriteBmp(std::FILE* out, const DibView& dib, std::string& error) {
    // BITMAPFILEHEADER (14 bytes), then the info block and the bits block as delivered.
    const size_t total = 14 + dib.infoSize + dib.bitsSize;
    // The header's file size field has 32 bits.
    if (total > 0xFFFFFFFFu) {
        error = "bitmap too large";
        return false;
    }
    uint8_t header[14] = {'B', 'M'};
    // Little-endian whatever the host: 54 becomes 36 00 00 00 in hex.
    auto put32 = [&](size_t at, size_t v) {
        for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, total);
    // Where the bits start: 54 for a 40-byte info block.
    put32(10, 14 + dib.infoSize);
    // Empty blocks are skipped, so their pointers are not used.
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header ||
        (dib.infoSize != 0 && std::fwrite(dib.info, 1, dib.infoSize, out) != dib.infoSize) ||
        (dib.bitsSize != 0 && std::fwrite(dib.bits, 1, dib.bitsSize, out) != dib.bitsSize)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace host
