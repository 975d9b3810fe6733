// libmspack's SZDD expander, reading the container from memory and writing the content into
// memory through its mspack_system table: the peer that ExpandLzss is measured against.
// libmspack hands over its output one byte a write call, so the table's write is most of what
// the peer costs beyond the expansion itself. Two tables: one that copies every write with
// memcpy, and a lean one that stores a single byte directly (both check the capacity); the
// run races both and takes the faster. The calls libmspack made can be recorded and replayed
// through a table alone, which measures what the table itself costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct msszdd_decompressor;
struct mspack_system;

namespace bench {

class MspackSzdd {
public:
    enum class Table { Copying, Lean };
    // One read (bytes > 0) or write (bytes < 0) that libmspack asked the table for.
    using Calls = std::vector<int>;

    MspackSzdd();
    ~MspackSzdd();
    MspackSzdd(const MspackSzdd&) = delete;
    MspackSzdd& operator=(const MspackSzdd&) = delete;

    bool Ready() const { return copying_ != nullptr && lean_ != nullptr; }
    // Bytes of content written into output, or -1 when libmspack reports an error. With
    // `record`, the sizes of the reads and writes are appended to it.
    int64_t Expand(const uint8_t* container, size_t containerSize, uint8_t* output, size_t capacity,
                   Table table = Table::Lean, Calls* record = nullptr) const;
    // The same reads and writes through the table's own functions, without the expansion: each
    // read into a buffer as big as libmspack's, each write from a buffer as big as its window.
    static void Replay(const Calls& calls, const uint8_t* container, size_t containerSize, uint8_t* output,
                       size_t capacity, Table table);

private:
    ::msszdd_decompressor* copying_ = nullptr;
    ::msszdd_decompressor* lean_ = nullptr;
};

}  // namespace bench
