// Little-endian fields written into a byte buffer at an offset that must lie inside it: the
// writers fill their headers with these, and tests damage a written file field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace writers {

// Throw std::out_of_range when the field does not lie inside the buffer.
void PutLe16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace writers
