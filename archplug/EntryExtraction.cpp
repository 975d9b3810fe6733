#include "EntryExtraction.h"

#include <cstring>

#include "ArchiveFormat.h"
#include "ArchiveListing.h"
#include "ByteOrder.h"
#include "Holders.h"

namespace {

constexpr uint32_t kNameBufferSize = 200;
constexpr SIZE_T kFileOutputBlockSize = 200;  // what the host gets back after OUTPUT_FILE
// The farthest a slot can lie behind its image's start: the last byte of the last slot of the
// largest directory that passes recognition (0x7FFFFFE slots). The backward search for the
// start goes no farther: a magic found beyond could name no slot anyway.
constexpr uintptr_t kMaxSlotDistance = uintptr_t{kDirectoryEntrySize} * 0x7FFFFFEu + (kDirectoryEntrySize - 1);

// What the input branches hand to the output step.
struct ExtractedEntry {
    LocalBlockHolder block;
    uint32_t size = 0;
    char name[kNameBufferSize] = {};
};

// Slot k for a position: (position - 32) / 32, rounded down; nullptr when the position names no
// slot that was read, or an empty one (neither is ever listed).
const uint8_t* SlotAt(const ArchiveDirectory& directory, uint32_t position, uint32_t* k) {
    if (position < kArchiveHeaderSize) return nullptr;
    *k = (position - kArchiveHeaderSize) / kDirectoryEntrySize;
    const uint8_t* slot = directory.Slot(*k);
    return slot != nullptr && !IsEmptySlot(slot) ? slot : nullptr;
}

void NoteEntry(const uint8_t* slot, uint32_t k, ExtractedEntry* entry) {
    FileInfo info;
    FillFileInfo(&info, slot, k);
    std::memcpy(entry->name, info.entryName, kNameBufferSize);
    entry->size = info.fileSize;
}

// The block for the entry: exactly `size` bytes, zero-filled. A 0-byte block is never locked
// (the system hands out such a block without an address): `bytes` stays nullptr then.
int32_t AllocateEntryBlock(ExtractedEntry* entry, uint8_t** bytes) {
    *bytes = nullptr;
    if (!entry->block.Allocate(entry->size)) return RESULT_NO_MEMORY;
    if (entry->size == 0) return RESULT_OK;
    *bytes = entry->block.Lock();
    return *bytes != nullptr ? RESULT_OK : RESULT_MEMORY_ERROR;
}

// Reads the entry's bytes at archive offset `at`. A seek the file or LZ32 refuses reads nothing,
// and a read that falls short leaves the rest zero: bytes not read are never taken for data,
// and a cut-off archive still yields its entries at full size. False only when the file
// itself fails to read: that is an error, not a short entry.
bool ReadEntryBytes(const ArchiveDirectory& directory, uint64_t at, uint8_t* bytes, uint32_t size) {
    if (directory.kind == ARCHIVE_CLA_SZDD) {
        if (at > 0x7FFFFFFF) return true;  // LZ32 offsets are signed 32-bit
        const INT lz = directory.lz.Get();
        if (LZSeek(lz, static_cast<LONG>(at), 0) == static_cast<LONG>(at)) ReadThroughLz(lz, bytes, size);
        return true;
    }
    if (at >= INVALID_SET_FILE_POINTER) return true;
    LONG high = 0;  // offsets from 2 GiB to 4 GiB need the high part to stay unsigned
    if (SetFilePointer(directory.file.Get(), static_cast<LONG>(static_cast<uint32_t>(at)), &high, FILE_BEGIN) !=
        static_cast<DWORD>(at)) {
        return true;
    }
    DWORD got = 0;
    return ReadFile(directory.file.Get(), bytes, size, &got, nullptr) != FALSE;
}

int32_t ExtractFromFile(const char* source, uint32_t position, ExtractedEntry* entry) {
    ArchiveDirectory directory;
    const int32_t opened = ReadDirectory(source, &directory);
    if (opened != RESULT_OK) return opened;
    uint32_t k = 0;
    const uint8_t* slot = SlotAt(directory, position, &k);
    if (slot == nullptr) return RESULT_UNKNOWN_FORMAT;
    NoteEntry(slot, k, entry);

    uint8_t* bytes = nullptr;
    const int32_t allocated = AllocateEntryBlock(entry, &bytes);
    if (allocated != RESULT_OK) return allocated;
    if (bytes != nullptr) {
        const uint64_t at = uint64_t{directory.dataStart} + ReadLe32(slot + kEntryOffsetOffset);
        const bool read = ReadEntryBytes(directory, at, bytes, entry->size);
        entry->block.Unlock();
        if (!read) return RESULT_READ_ERROR;  // the block is freed with the entry
    }
    return RESULT_OK;  // the directory's holders close the file or LZ32 handle and free the buffers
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

int32_t ExtractFromMemory(const uint8_t* source, ExtractedEntry* entry) {
    uintptr_t distance = 0;
    const uint8_t* start = FindImageStart(source, &distance);
    if (start == nullptr) return RESULT_UNKNOWN_FORMAT;
    ArchiveDirectory directory;
    const int32_t viewed = ViewDirectory(start, &directory);
    if (viewed != RESULT_OK) return viewed;
    uint32_t k = 0;
    const uint8_t* slot = SlotAt(directory, static_cast<uint32_t>(distance), &k);
    if (slot == nullptr) return RESULT_UNKNOWN_FORMAT;
    NoteEntry(slot, k, entry);

    // The host gives no image length to check the entry against; an entry whose bytes would
    // run past the end of the address space cannot be in any image.
    const uint64_t at = uint64_t{directory.dataStart} + ReadLe32(slot + kEntryOffsetOffset);
    const auto startAddress = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(start));
    if (at + entry->size > static_cast<uint64_t>(UINTPTR_MAX) - startAddress) return RESULT_UNKNOWN_FORMAT;

    uint8_t* bytes = nullptr;
    const int32_t allocated = AllocateEntryBlock(entry, &bytes);
    if (allocated != RESULT_OK) return allocated;
    if (bytes != nullptr) {
        std::memcpy(bytes, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(startAddress + at)), entry->size);
        entry->block.Unlock();
    }
    return RESULT_OK;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// The serial and printer ports' numbers: 0 to 9, and the superscript digits 1, 2 and 3 as the
// ANSI code page spells them (B9, B2, B3), which current Windows also takes for ports.
bool IsPortDigit(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || b == 0xB9 || b == 0xB2 || b == 0xB3;
}

// Windows opens a device, not a file, for these names in any folder, in any case, whatever
// extension follows and with trailing spaces before it.
bool IsDeviceName(const char* component, size_t length) {
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    char upper[8] = {};
    if (base < 3 || base > 7) return false;
    for (size_t i = 0; i < base; ++i) upper[i] = UpperAscii(component[i]);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (std::strcmp(upper, device) == 0) return true;
    }
    const bool numbered = std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0;
    return numbered && base == 4 && IsPortDigit(upper[3]);
}

// Only dots and spaces, and at least two dots: ".." itself, and the spellings that Windows
// trims down to it.
bool IsParentComponent(const char* component, size_t length) {
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        if (component[i] == '.') {
            ++dots;
        } else if (component[i] != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

// OUTPUT_FILE: writes the entry under its name and leaves a 200-byte zero block in the slot.
// On any failure RESULT_ABORTED, and no file that does not hold the whole entry is left.
int32_t WriteEntryFile(ExtractedEntry* entry, HLOCAL* destination, HLOCAL slotBefore) {
    if (!IsSafeOutputName(entry->name)) return RESULT_ABORTED;  // the block stays in the slot
    HANDLE created = CreateFileA(entry->name, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return RESULT_ABORTED;
    FileHolder output(created);

    bool written = true;
    if (entry->size > 0) {
        const uint8_t* bytes = entry->block.Lock();
        if (bytes == nullptr) {
            // The block is let go as unusable; the slot gets back what it held before the call,
            // never the handle of a freed block.
            output.Close();
            DeleteFileA(entry->name);
            entry->block.Free();
            *destination = slotBefore;
            return RESULT_ABORTED;
        }
        DWORD count = 0;
        written = WriteFile(created, bytes, entry->size, &count, nullptr) && count == entry->size;
        entry->block.Unlock();
    }
    written = written && SetEndOfFile(created);
    output.Close();
    if (!written) {
        DeleteFileA(entry->name);  // a truncated file is worse than none
        return RESULT_ABORTED;     // the extracted block stays in the slot
    }

    // The zero block is obtained before the entry's block is let go, so that a refusal leaves
    // the slot holding a live block: the entry's.
    LocalBlockHolder marker;
    if (!marker.Allocate(kFileOutputBlockSize)) return RESULT_ABORTED;
    uint8_t* zeros = marker.Lock();
    if (zeros == nullptr) return RESULT_ABORTED;
    std::memset(zeros, 0, kFileOutputBlockSize);
    marker.Unlock();
    entry->block.Free();
    *destination = marker.Release();
    return RESULT_OK;
}

}  // namespace

bool IsSafeOutputName(const char* name) {
    if (name[0] == '\0' || IsSeparator(name[0])) return false;
    if (std::strchr(name, ':') != nullptr) return false;  // drives and alternate streams
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p != '\0' && !IsSeparator(*p)) continue;
        const auto length = static_cast<size_t>(p - component);
        if (IsParentComponent(component, length) || IsDeviceName(component, length)) return false;
        if (*p == '\0') return true;
        component = p + 1;
    }
}

int32_t ExtractEntry(const char* source, int32_t position, HLOCAL* destination, uint32_t flags) {
    ExtractedEntry entry;
    int32_t result;
    switch (InputKindOf(flags)) {
        case INPUT_FILE: result = ExtractFromFile(source, static_cast<uint32_t>(position), &entry); break;
        case INPUT_MEMORY: result = ExtractFromMemory(reinterpret_cast<const uint8_t*>(source), &entry); break;
        default: return RESULT_ABORTED;
    }
    if (result != RESULT_OK) return result;

    // From here the handle stands in the host's slot; the holder keeps it only so that the
    // file output can let it go in favour of the zero block.
    const HLOCAL slotBefore = *destination;
    *destination = entry.block.Get();
    int32_t delivered;
    switch (OutputKindOf(flags)) {
        case OUTPUT_MEMORY: delivered = RESULT_OK; break;
        case OUTPUT_FILE: delivered = WriteEntryFile(&entry, destination, slotBefore); break;
        default: delivered = RESULT_ABORTED; break;  // the extracted block stays in the slot
    }
    if (*destination == entry.block.Get()) entry.block.Release();  // the host's now
    return delivered;
}
