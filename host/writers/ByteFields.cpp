/*
 * Stores 16- and 32-bit little-endian values in a vector the caller has already sized, refusing a
 * misplaced field rather than growing the vector.
 */
#include "ByteFields.h"

#include <stdexcept>

#include "ByteOrder.h"

namespace writers {

void PutLe16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    // Testing offset first keeps the unsigned subtraction from wrapping.
    if (offset > bytes.size() || bytes.size() - offset < 2) throw std::out_of_range("PutLe16 past the end");
    WriteLe16(bytes.data() + offset, value);
}

void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 4) throw std::out_of_range("PutLe32 past the end");
    WriteLe32(bytes.data() + offset, value);
}

}  // namespace writers
