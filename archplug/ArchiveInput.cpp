// Reading an archive's directory and an entry's bytes: from a file, through LZ32, or in the
// host's memory image.
#include "ArchiveInput.h"

#include <cstring>

#include "Lz32Access.h"
#include "LzssFormat.h"
#include "SignedLength.h"
#include "SzddFormat.h"

namespace {

constexpr uint32_t kFileHeadSize = 48;  // enough for every test of the recognizer on a file
// LZRead counts in a signed int: a directory is read in pieces of at most this.
constexpr uint32_t kLzReadPiece = 0x10000000;
constexpr uint32_t kClaHeaderFields = 12;  // magic, entryCount, dataStart
// The farthest a slot can lie behind its image's start: the last byte of the last slot of the
// largest directory that passes recognition (0x7FFFFFE slots). The backward search for the
// start goes no farther: a magic found beyond could name no slot anyway.
constexpr uintptr_t kMaxSlotDistance = uintptr_t{kDirectoryEntrySize} * 0x7FFFFFEu + (kDirectoryEntrySize - 1);

// Reads `bytes` of expanded content from the LZ32 handle's current place, in pieces that fit
// LZRead's signed count; returns how many were delivered (fewer at the end of the content).
uint32_t ReadThroughLz(INT lz, uint8_t* buffer, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        const uint32_t left = bytes - done;
        const uint32_t piece = left < kLzReadPiece ? left : kLzReadPiece;
        const INT got = LZRead(lz, reinterpret_cast<LPSTR>(buffer + done), static_cast<INT>(piece));
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
        if (static_cast<uint32_t>(got) < piece) break;  // the end of the expanded content
    }
    return done;
}

// How many bytes of archive content the file can hold: its own size for a plain archive; for a
// compressed one the expanded size its header states, but no more than its stream can yield.
uint64_t ContentBound(const ArchiveDirectory& directory) {
    DWORD high = 0;
    const DWORD low = GetFileSize(directory.file.Get(), &high);
    const uint64_t fileSize = (static_cast<uint64_t>(high) << 32) | low;
    if (directory.kind != ARCHIVE_CLA_SZDD) return fileSize;
    const uint64_t expandedSize = ReadLe32(directory.head.Get() + kSzddExpandedSizeOffset);
    const uint64_t streamBytes = fileSize > kSzddStreamOffset ? fileSize - kSzddStreamOffset : 0;
    const uint64_t streamBound = streamBytes * kLzssMaxOutputPerStreamByte;
    return expandedSize < streamBound ? expandedSize : streamBound;
}

// LZ32 does not fail when its table of open containers is full, or when it does not expand the
// container's mode: it hands back the plain file, whose reads give the container's raw bytes.
// So a handle counts only once it has shown the expanded archive: its end where the container's
// expandedSize puts it, and its first bytes the CLA header that recognition found (a cut
// stream may deliver fewer than 12 of them, but at least the magic).
bool ExpandsTheArchive(INT lz, const ArchiveDirectory& d) {
    const uint32_t expandedSize = ReadLe32(d.head.Get() + kSzddExpandedSizeOffset);
    // LZ32's offsets are signed: an end at 2 GiB or more has none (the seek is refused), and the
    // header alone shows the content then.
    if (expandedSize <= kLargestSignedLength && LZSeek(lz, 0, 2) != static_cast<LONG>(expandedSize)) return false;
    if (LZSeek(lz, 0, 0) != 0) return false;
    uint8_t expected[kClaHeaderFields];
    WriteLe32(expected + kArchiveMagicOffset, kClaMagic);
    WriteLe32(expected + kClaEntryCountOffset, d.entryCount);
    WriteLe32(expected + kArchiveDataStartOffset, d.dataStart);
    uint8_t first[kClaHeaderFields] = {};
    const uint32_t delivered = ReadThroughLz(lz, first, kClaHeaderFields);
    return delivered >= 4 && std::memcmp(first, expected, delivered) == 0;
}

Outcome ReadDirectory(const char* source, ArchiveDirectory* directory) {
    ArchiveDirectory& d = *directory;
    HANDLE file = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Outcome::CannotOpen;
    d.file.Reset(file);

    d.head.Reset(kFileHeadSize);
    if (!d.head.Allocated()) return Outcome::NoInputMemory;
    DWORD headRead = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, d.head.Get(), kFileHeadSize, &headRead, nullptr)) {
        headRead = 0;  // nothing read is nothing to recognize
    }
    if (RecognizeArchive(d.head.Get(), headRead, &d.dataStart, &d.entryCount, &d.kind) == 0) {
        return Outcome::NotRecognized;
    }

    // Copy no more slots than the file can hold: a header that claims millions of slots in a
    // small file costs no more than the file itself, and lists nothing that is not there.
    const uint64_t content = ContentBound(d);
    const uint64_t roomForSlots = content > kArchiveHeaderSize ? (content - kArchiveHeaderSize) / kDirectoryEntrySize : 0;
    const uint32_t slotsToRead = roomForSlots < d.entryCount ? static_cast<uint32_t>(roomForSlots) : d.entryCount;
    const uint32_t copyBytes = slotsToRead * kDirectoryEntrySize;  // at most 32 x 0x7FFFFFE
    d.copy.Reset(copyBytes);
    if (!d.copy.Allocated()) return Outcome::NoInputMemory;
    d.slots = d.copy.Get();

    uint32_t delivered = 0;
    if (d.kind == ARCHIVE_CLA_SZDD) {
        d.file.Close();
        OFSTRUCT reopen;
        const INT lz = OpenLz32(source, &reopen);
        if (lz < 0) return Outcome::CannotOpen;  // the same answer as a plain file that cannot be opened
        d.lz.Reset(lz);
        if (!ExpandsTheArchive(lz, d)) return Outcome::CannotOpen;  // as for a container LZ32 cannot open
        // LZ32 refuses a seek past the expanded content and does not move: then nothing is read.
        if (LZSeek(lz, static_cast<LONG>(kArchiveHeaderSize), 0) == static_cast<LONG>(kArchiveHeaderSize)) {
            delivered = ReadThroughLz(lz, d.copy.Get(), copyBytes);
        }
    } else {
        DWORD got = 0;
        if (SetFilePointer(file, static_cast<LONG>(kArchiveHeaderSize), nullptr, FILE_BEGIN) == kArchiveHeaderSize &&
            ReadFile(file, d.copy.Get(), copyBytes, &got, nullptr)) {
            delivered = got;
        }
    }
    // A slot counts only when all its 32 bytes came from the file.
    d.slotsRead = delivered / kDirectoryEntrySize;
    return Outcome::Done;
}

Outcome ViewDirectory(const uint8_t* source, ArchiveDirectory* directory) {
    ArchiveDirectory& d = *directory;
    if (RecognizeArchive(source, kHostHeadLength, &d.dataStart, &d.entryCount, &d.kind) == 0) {
        return Outcome::NotRecognized;
    }
    if (d.kind == ARCHIVE_CLA_SZDD) return Outcome::NotRecognized;  // only a file is read through LZ32
    // The host vouches for the header and the whole directory.
    d.image = source;
    d.slots = source + kArchiveHeaderSize;
    d.slotsRead = d.entryCount;
    return Outcome::Done;
}

// Slot k for a position: (position - 32) / 32, rounded down; nullptr when the position names no
// slot that was read, or an empty one (neither is ever listed).
bool FindSlot(const ArchiveDirectory& directory, uint32_t position, EntrySlot* entry) {
    if (position < kArchiveHeaderSize) return false;
    const uint32_t k = (position - kArchiveHeaderSize) / kDirectoryEntrySize;
    const uint8_t* slot = directory.Slot(k);
    if (slot == nullptr || IsEmptySlot(slot)) return false;
    entry->slot = slot;
    entry->number = k;
    return true;
}

// The image's start: the nearest "CLA\0" or "CPA\0" at or before `source`, no farther back than
// a slot can lie. nullptr when there is none within reach.
const uint8_t* FindImageStart(const uint8_t* source, uintptr_t* distance) {
    const auto address = reinterpret_cast<uintptr_t>(source);
    const uintptr_t reach = address < kMaxSlotDistance ? address : kMaxSlotDistance;
    for (uintptr_t back = 0;; ++back) {
        const auto* place = reinterpret_cast<const uint8_t*>(address - back);
        const uint32_t magic = ReadLe32(place);
        if (magic == kClaMagic || magic == kCpaMagic) {
            *distance = back;
            return place;
        }
        if (back == reach) return nullptr;
    }
}

uint64_t EntryOffset(const ArchiveDirectory& directory, const uint8_t* slot) {
    return uint64_t{directory.dataStart} + ReadLe32(slot + kEntryOffsetOffset);
}

}  // namespace

Outcome OpenArchive(const char* source, uint32_t flags, ArchiveDirectory* directory) {
    switch (InputKindOf(flags)) {
        case INPUT_FILE: return ReadDirectory(source, directory);
        case INPUT_MEMORY: return ViewDirectory(reinterpret_cast<const uint8_t*>(source), directory);
        default: return Outcome::Unsupported;
    }
}

Outcome LocateEntry(const char* source, int32_t position, uint32_t flags, ArchiveDirectory* directory,
                    EntrySlot* entry) {
    switch (InputKindOf(flags)) {
    case INPUT_FILE: {
        const Outcome read = ReadDirectory(source, directory);
        if (read != Outcome::Done) return read;
        return FindSlot(*directory, static_cast<uint32_t>(position), entry) ? Outcome::Done : Outcome::NoSuchEntry;
    }
    case INPUT_MEMORY: {
        uintptr_t distance = 0;
        const uint8_t* start = FindImageStart(reinterpret_cast<const uint8_t*>(source), &distance);
        if (start == nullptr) return Outcome::NoSuchEntry;
        const Outcome viewed = ViewDirectory(start, directory);
        if (viewed != Outcome::Done) return viewed;
        if (!FindSlot(*directory, static_cast<uint32_t>(distance), entry)) return Outcome::NoSuchEntry;
        // The host gives no image length to check the entry against; an entry whose bytes would
        // run past the end of the address space cannot be in any image.
        const uint64_t end = EntryOffset(*directory, entry->slot) + ReadLe32(entry->slot + kEntrySizeOffset);
        const auto startAddress = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(start));
        if (end > static_cast<uint64_t>(UINTPTR_MAX) - startAddress) return Outcome::NoSuchEntry;
        return Outcome::Done;
    }
    default:
        return Outcome::Unsupported;
    }
}

EntryRead ReadEntryBytes(const ArchiveDirectory& directory, const uint8_t* slot, uint8_t* bytes, uint32_t size) {
    const uint64_t at = EntryOffset(directory, slot);
    if (directory.image != nullptr) {
        // The host vouches for the entry's bytes in its image.
        std::memcpy(bytes, reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(directory.image) + at), size);
        return EntryRead::Whole;
    }
    if (directory.kind == ARCHIVE_CLA_SZDD) {
        if (at > kLargestSignedLength) return EntryRead::Short;  // LZ32 offsets are signed 32-bit
        const INT lz = directory.lz.Get();
        if (LZSeek(lz, static_cast<LONG>(at), 0) != static_cast<LONG>(at)) return EntryRead::Short;
        return ReadThroughLz(lz, bytes, size) == size ? EntryRead::Whole : EntryRead::Short;
    }
    if (at >= INVALID_SET_FILE_POINTER) return EntryRead::Short;
    LONG high = 0;  // offsets from 2 GiB to 4 GiB need the high part to stay unsigned
    if (SetFilePointer(directory.file.Get(), static_cast<LONG>(static_cast<uint32_t>(at)), &high, FILE_BEGIN) !=
        static_cast<DWORD>(at)) {
        return EntryRead::Short;
    }
    DWORD got = 0;
    if (!ReadFile(directory.file.Get(), bytes, size, &got, nullptr)) return EntryRead::Failed;
    return got == size ? EntryRead::Whole : EntryRead::Short;
}
