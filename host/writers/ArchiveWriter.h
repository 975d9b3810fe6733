// Writers of the archive formats the plug-ins read: CLA / CPA archives and SZDD containers.
// Used by the CLI (pack) and by the tests, so every fixture is made from readable parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace writers {

using Bytes = std::vector<uint8_t>;

enum class ArchiveFlavor { Cla, Cpa };

struct ArchiveEntry {
    std::string name;  // at most 16 bytes are stored; 16 leaves no NUL in the field
    Bytes data;
    bool emptySlot = false;  // write the slot with offset 0xFFFFFFFF (name still stored)
};

// Header, one slot per entry in order, then the entries' bytes back to back.
Bytes WriteArchive(ArchiveFlavor flavor, const std::vector<ArchiveEntry>& entries);

enum class SzddEncoding {
    Literals,  // every token a literal: the simplest valid stream
    Compress,  // LZSS with back-references, never reading a window byte before it is written
};

// 14-byte SZDD header (mode 'A', lastChar, expandedSize) and the stream.
Bytes WriteSzdd(const Bytes& content, SzddEncoding encoding = SzddEncoding::Compress, char lastChar = '_');

// The LZSS stream alone (no header).
Bytes EncodeLzss(const uint8_t* data, size_t size);

}  // namespace writers
