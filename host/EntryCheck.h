// What an archive really holds, so the host can check an entry before it extracts it. GetFile
// reads what is there and leaves the rest of the block zero (a cut-off archive still extracts
// "successfully", at the full size its directory claims), so the host compares each entry's
// end with the bytes that exist itself. A compressed (SZDD) archive is expanded once, through
// LZ32 as the plug-in reads it, and that image serves every check and every extraction.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Where an entry's bytes lie in the archive (expanded, for SZDD) and how many of them exist.
struct EntryExtent {
    uint64_t start = 0;    // data start + the slot's offset
    uint32_t size = 0;     // the slot's size
    uint64_t present = 0;  // bytes of the entry that the archive holds, 0 to size
    bool Whole() const { return present == size; }
};

// Bytes whose room grows without being cleared first: LZ32 writes every byte of the image.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;  // default-initialized: left as it comes
    }
    template <typename U, typename V>
    void construct(U* p, V&& value) {
        ::new (static_cast<void*>(p)) U(std::forward<V>(value));
    }
};

class ArchiveData {
public:
    ArchiveData() = default;
    ~ArchiveData();
    ArchiveData(const ArchiveData&) = delete;
    ArchiveData& operator=(const ArchiveData&) = delete;

    // Opens the archive file; false with `error` set when it cannot be read. An SZDD container
    // is expanded into memory here (at most 2^31 - 1 bytes, what LZ32 offsets reach).
    bool Open(const std::string& path, std::string& error);

    const std::string& Path() const { return path_; }
    bool Compressed() const { return compressed_; }
    // Bytes the archive holds: the file's size, or the expanded size of a compressed one.
    uint64_t Size() const { return size_; }
    // The expanded content of a compressed archive, zero-padded to at least 2048 bytes as
    // memory input needs (Size() bytes are real); nullptr for a plain archive.
    const uint8_t* Image() const { return compressed_ ? image_.data() : nullptr; }

    // The entry at `position` whose listed size is `size`; false when the archive does not hold
    // its directory slot.
    bool Locate(uint32_t position, uint32_t size, EntryExtent& extent) const;
    // Copies up to `count` bytes from `at`; the number copied.
    size_t ReadAt(uint64_t at, uint8_t* out, size_t count) const;
    // Whether the image holds the header and the whole directory (memory input reads it whole).
    bool HoldsDirectory() const;
    // Whether memory input finds this slot: GetFile searches back from the slot for the
    // archive's magic, and an earlier "CLA\0" or "CPA\0" (say, in an entry name) stops it early.
    bool MemoryFindsSlot(uint32_t position) const { return position < firstInnerMagic_; }

private:
    std::string path_;
    bool compressed_ = false;
    uint64_t size_ = 0;
    std::vector<uint8_t, UnclearedAllocator<uint8_t>> image_;
    mutable std::ifstream file_;  // a plain archive, kept open for ReadAt
    mutable std::mutex fileMutex_;
    uint64_t firstInnerMagic_ = 0;
};

}  // namespace host
