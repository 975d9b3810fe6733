#include "ArchiveWriter.h"

#include <algorithm>
#include <cstring>

#include "ArchiveLayout.h"
#include "ByteFields.h"
#include "LzssFormat.h"
#include "SzddFormat.h"

namespace writers {

Bytes WriteArchive(ArchiveFlavor flavor, const std::vector<ArchiveEntry>& entries) {
    const auto count = static_cast<uint32_t>(entries.size());
    const auto dataStart = static_cast<uint32_t>(ArchiveDataStartFor(count));
    Bytes out(dataStart, 0);
    const bool cla = flavor == ArchiveFlavor::Cla;
    PutLe32(out, kArchiveMagicOffset, cla ? kClaMagic : kCpaMagic);
    PutLe32(out, cla ? kClaEntryCountOffset : kCpaEntryCountOffset, count);
    PutLe32(out, kArchiveDataStartOffset, dataStart);
    uint32_t offset = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const ArchiveEntry& e = entries[k];
        const auto slot = static_cast<size_t>(ArchiveSlotPosition(k));
        std::memcpy(out.data() + slot + kEntryNameOffset, e.name.data(), std::min<size_t>(e.name.size(), kEntryNameSize));
        PutLe32(out, slot + kEntryOffsetOffset, e.emptySlot ? kEmptySlotOffset : offset);
        PutLe32(out, slot + kEntrySizeOffset, static_cast<uint32_t>(e.data.size()));
        if (!e.emptySlot) {
            out.insert(out.end(), e.data.begin(), e.data.end());
            offset += static_cast<uint32_t>(e.data.size());
        }
    }
    return out;
}

Bytes EncodeLzss(const uint8_t* data, size_t size) {
    // Optimal parse: for every position the longest match in the window is found, then a
    // backward pass picks the cheapest mix of literals (9 bits) and references (17 bits)
    // for the whole input. References only name bytes that this stream has written: LZ32
    // starts its window as spaces and our own expansion as zeros, and a stream that never
    // reads the untouched window expands to the same bytes through both.
    constexpr size_t kWindow = kLzssWindowSize, kMinMatch = kLzssMinMatch, kMaxMatch = kLzssMaxMatch;
    constexpr size_t kHashSize = 1 << 15;
    std::vector<uint16_t> matchLen(size, 0);
    std::vector<uint32_t> matchPos(size, 0);
    if (size >= kMinMatch) {
        std::vector<int64_t> head(kHashSize, -1), prev(size, -1);
        auto hash = [&](size_t i) {
            const uint32_t v = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                               static_cast<uint32_t>(data[i + 2]) << 16;
            return static_cast<size_t>((v * 2654435761u) >> 17) & (kHashSize - 1);
        };
        for (size_t i = 0; i + kMinMatch <= size; ++i) {
            const size_t h = hash(i);
            const size_t limit = std::min(kMaxMatch, size - i);
            size_t bestLen = 0, bestPos = 0;
            // A distance of up to the full window is safe: the copy reads each source byte
            // before the write position reaches it (distance 4096 reads the byte it replaces).
            for (int64_t cand = head[h]; cand >= 0; cand = prev[static_cast<size_t>(cand)]) {
                const auto c = static_cast<size_t>(cand);
                if (i - c > kWindow) break;
                size_t len = 0;
                while (len < limit && data[c + len] == data[i + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestPos = c;
                    if (len == limit) break;
                }
            }
            if (bestLen >= kMinMatch) {
                matchLen[i] = static_cast<uint16_t>(bestLen);
                matchPos[i] = static_cast<uint32_t>(bestPos);
            }
            prev[i] = head[h];
            head[h] = static_cast<int64_t>(i);
        }
    }

    // cost[i]: fewest bits that encode data[i..size); choice[i]: 0 literal, else the length.
    std::vector<uint64_t> cost(size + 1, 0);
    std::vector<uint8_t> choice(size, 0);
    for (size_t i = size; i-- > 0;) {
        cost[i] = 9 + cost[i + 1];
        for (size_t len = kMinMatch; len <= matchLen[i]; ++len) {
            const uint64_t c = 17 + cost[i + len];
            if (c < cost[i]) {
                cost[i] = c;
                choice[i] = static_cast<uint8_t>(len);
            }
        }
    }

    Bytes out;
    out.reserve(size + size / 8 + 16);
    size_t i = 0, flagAt = 0;
    int bit = 8;
    while (i < size) {
        if (bit == static_cast<int>(kLzssTokensPerFlagByte)) {
            flagAt = out.size();
            out.push_back(0);
            bit = 0;
        }
        if (choice[i] != 0) {
            uint8_t reference[kLzssReferenceSize];
            EncodeLzssReference(LzssWindowPositionOf(matchPos[i]), choice[i], reference);
            out.insert(out.end(), reference, reference + kLzssReferenceSize);
            i += choice[i];
        } else {
            out[flagAt] = static_cast<uint8_t>(out[flagAt] | (1u << bit));
            out.push_back(data[i]);
            ++i;
        }
        ++bit;
    }
    return out;
}

Bytes WriteSzdd(const Bytes& content, SzddEncoding encoding, char lastChar) {
    Bytes out(kSzddHeaderSize, 0);
    WriteSzddMagic(out.data());
    out[kSzddModeOffset] = kSzddModeA;
    out[kSzddLastCharOffset] = static_cast<uint8_t>(lastChar);
    PutLe32(out, kSzddExpandedSizeOffset, static_cast<uint32_t>(content.size()));
    if (encoding == SzddEncoding::Literals) {
        for (size_t i = 0; i < content.size(); i += kLzssTokensPerFlagByte) {
            size_t n = std::min<size_t>(kLzssTokensPerFlagByte, content.size() - i);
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
