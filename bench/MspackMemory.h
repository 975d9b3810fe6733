// libmspack's SZDD expander, reading the container from memory and writing the content into
// memory through its mspack_system table: the peer that ExpandLzss is measured against.
#pragma once

#include <cstddef>
#include <cstdint>

struct msszdd_decompressor;

namespace bench {

class MspackSzdd {
public:
    MspackSzdd();
    ~MspackSzdd();
    MspackSzdd(const MspackSzdd&) = delete;
    MspackSzdd& operator=(const MspackSzdd&) = delete;

    bool Ready() const { return decompressor_ != nullptr; }
    // Bytes of content written into output, or -1 when libmspack reports an error.
    int64_t Expand(const uint8_t* container, size_t containerSize, uint8_t* output, size_t capacity);

private:
    ::msszdd_decompressor* decompressor_ = nullptr;
};

}  // namespace bench
