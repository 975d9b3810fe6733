#include "EntryCheck.h"

#include "HostContract.h"

namespace host {
namespace {

constexpr uint32_t kHeaderDataStart = 8;  // CLA and CPA alike
constexpr uint32_t kSlotSize = 32;
constexpr uint32_t kSlotOffset = 16;

bool ReadLe32At(INT lz, uint32_t at, uint32_t& value) {
    uint8_t b[4] = {};
    if (LZSeek(lz, static_cast<LONG>(at), 0) < 0) return false;
    if (LZRead(lz, reinterpret_cast<LPSTR>(b), 4) != 4) return false;
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

}  // namespace

bool EntryIsComplete(const std::string& archivePath, uint32_t position, uint32_t size) {
    if (size == 0) return true;
    std::string name = archivePath;
    OFSTRUCT of{};
    const INT lz = LZOpenFileA(name.data(), &of, OF_READ);
    if (lz < 0) return false;
    uint32_t dataStart = 0, offset = 0;
    bool complete = ReadLe32At(lz, kHeaderDataStart, dataStart) &&
                    ReadLe32At(lz, position / kSlotSize * kSlotSize + kSlotOffset, offset);
    const uint64_t last = uint64_t{dataStart} + offset + size - 1;
    if (complete && last > 0x7FFFFFFF) complete = false;
    if (complete) {
        char byte = 0;
        complete = LZSeek(lz, static_cast<LONG>(last), 0) >= 0 && LZRead(lz, &byte, 1) == 1;
    }
    LZClose(lz);
    return complete;
}

}  // namespace host
