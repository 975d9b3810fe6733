#include "ArchiveWriter.h"

#include <algorithm>
#include <cstring>

namespace writers {
namespace {

void PutLe32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes WriteArchive(ArchiveFlavor flavor, const std::vector<ArchiveEntry>& entries) {
    const auto count = static_cast<uint32_t>(entries.size());
    const uint32_t dataStart = (count + 1) * 32;
    Bytes out(dataStart, 0);
    std::memcpy(out.data(), flavor == ArchiveFlavor::Cla ? "CLA" : "CPA", 4);
    PutLe32(out, flavor == ArchiveFlavor::Cla ? 4 : 12, count);
    PutLe32(out, 8, dataStart);
    uint32_t offset = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const ArchiveEntry& e = entries[k];
        const size_t slot = 32 + 32 * static_cast<size_t>(k);
        std::memcpy(out.data() + slot, e.name.data(), std::min<size_t>(e.name.size(), 16));
        PutLe32(out, slot + 16, e.emptySlot ? 0xFFFFFFFFu : offset);
        PutLe32(out, slot + 20, static_cast<uint32_t>(e.data.size()));
        if (!e.emptySlot) {
            out.insert(out.end(), e.data.begin(), e.data.end());
            offset += static_cast<uint32_t>(e.data.size());
        }
    }
    return out;
}

Bytes EncodeLzss(const uint8_t* data, size_t size) {
    // Greedy matching against what has been written so far, never against window bytes
    // that precede the first byte written: LZ32 starts its window as spaces, our expansion
    // as zeros, and such a stream reads the same through both.
    constexpr size_t kWindow = 4096, kMinMatch = 3, kMaxMatch = 18, kHashSize = 1 << 14, kChain = 64;
    Bytes out;
    out.reserve(size + size / 8 + 16);
    std::vector<int64_t> head(kHashSize, -1), prev(size, -1);
    auto hash = [&](size_t i) {
        return static_cast<size_t>((static_cast<uint32_t>(data[i]) << 10) ^ (static_cast<uint32_t>(data[i + 1]) << 5) ^ data[i + 2]) &
               (kHashSize - 1);
    };
    auto insert = [&](size_t i) {
        if (i + kMinMatch > size) return;
        const size_t h = hash(i);
        prev[i] = head[h];
        head[h] = static_cast<int64_t>(i);
    };
    size_t i = 0, flagAt = 0;
    int bit = 8;
    while (i < size) {
        if (bit == 8) {
            flagAt = out.size();
            out.push_back(0);
            bit = 0;
        }
        size_t bestLen = 0, bestPos = 0;
        if (i + kMinMatch <= size) {
            int64_t cand = head[hash(i)];
            // A match source must lie inside the last kWindow - kMaxMatch bytes so that it is
            // never overwritten by the copy itself before it is read.
            for (size_t tries = 0; cand >= 0 && tries < kChain; ++tries, cand = prev[static_cast<size_t>(cand)]) {
                const auto c = static_cast<size_t>(cand);
                if (i - c > kWindow - kMaxMatch) break;
                size_t len = 0, limit = std::min(kMaxMatch, size - i);
                while (len < limit && data[c + len] == data[i + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestPos = c;
                    if (len == kMaxMatch) break;
                }
            }
        }
        if (bestLen >= kMinMatch) {
            const size_t windowPos = (bestPos + 0xFF0) & 0xFFF;
            out.push_back(static_cast<uint8_t>(windowPos & 0xFF));
            out.push_back(static_cast<uint8_t>(((windowPos >> 4) & 0xF0) | (bestLen - kMinMatch)));
            for (size_t k = 0; k < bestLen; ++k) insert(i + k);
            i += bestLen;
        } else {
            out[flagAt] = static_cast<uint8_t>(out[flagAt] | (1u << bit));
            out.push_back(data[i]);
            insert(i);
            ++i;
        }
        ++bit;
    }
    return out;
}

Bytes WriteSzdd(const Bytes& content, SzddEncoding encoding, char lastChar) {
    Bytes out = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', static_cast<uint8_t>(lastChar), 0, 0, 0, 0};
    PutLe32(out, 10, static_cast<uint32_t>(content.size()));
    if (encoding == SzddEncoding::Literals) {
        for (size_t i = 0; i < content.size(); i += 8) {
            size_t n = std::min<size_t>(8, content.size() - i);
            out.push_back(static_cast<uint8_t>((1u << n) - 1));
            out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(i),
                       content.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
    } else {
        Bytes stream = EncodeLzss(content.data(), content.size());
        out.insert(out.end(), stream.begin(), stream.end());
    }
    return out;
}

}  // namespace writers
