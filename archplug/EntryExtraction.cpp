// GetFile top-down: find the entry, read it into its block, then deliver the block or a file.
#include "EntryExtraction.h"

#include <cstring>

#include "ArchiveInput.h"
#include "ArchiveListing.h"
#include "Holders.h"
#include "OutputNames.h"

namespace {

constexpr SIZE_T kFileOutputBlockSize = 200;  // what the host gets back after OUTPUT_FILE

// The entry as read, before it is delivered.
struct ExtractedEntry {
    LocalBlockHolder block;
    uint32_t size = 0;
    char name[kFileInfoEntryNameSize] = {};
};

// The block for the entry: exactly its size, zero-filled, with its bytes read in. A 0-byte
// block is never locked (the system hands out such a block without an address).
Outcome ReadEntry(const ArchiveDirectory& directory, const EntrySlot& found, ExtractedEntry* entry) {
    FileInfo info;
    FillFileInfo(&info, found.slot, found.number);
    std::memcpy(entry->name, info.entryName, sizeof entry->name);
    entry->size = info.fileSize;
    if (!entry->block.Allocate(entry->size)) return Outcome::NoHostMemory;
    if (entry->size == 0) return Outcome::Done;
    uint8_t* bytes = entry->block.Lock();
    if (bytes == nullptr) return Outcome::CannotLock;
    const EntryRead read = ReadEntryBytes(directory, found.slot, bytes, entry->size);
    entry->block.Unlock();
    // Bytes a short read did not reach stay zero; a read that failed is an error.
    return read == EntryRead::Failed ? Outcome::CannotRead : Outcome::Done;
}

// What the host's slot is to hold when the call returns, and the call's outcome.
struct Delivery {
    Outcome outcome;
    HLOCAL slot;
};

// OUTPUT_FILE: writes the entry under its name and hands back a 200-byte zero block. On any
// failure NotWritten, and no file that does not hold the whole entry is left; the slot keeps
// the extracted block, but for a block that cannot be locked, which is let go: the slot then
// gets back what it held before the call, never the handle of a freed block.
Delivery WriteEntryFile(ExtractedEntry* entry, HLOCAL slotBefore) {
    const Delivery keepBlock = {Outcome::NotWritten, entry->block.Get()};
    if (!IsSafeOutputName(entry->name)) return keepBlock;
    HANDLE created = CreateFileA(entry->name, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return keepBlock;
    FileHolder output(created);

    bool written = true;
    if (entry->size > 0) {
        const uint8_t* bytes = entry->block.Lock();
        if (bytes == nullptr) {
            output.Close();
            DeleteFileA(entry->name);
            entry->block.Free();
            return {Outcome::NotWritten, slotBefore};
        }
        DWORD count = 0;
        written = WriteFile(created, bytes, entry->size, &count, nullptr) && count == entry->size;
        entry->block.Unlock();
    }
    written = written && SetEndOfFile(created);
    output.Close();
    if (!written) {
        DeleteFileA(entry->name);  // a truncated file is worse than none
        return keepBlock;
    }

    // The zero block is obtained before the entry's block is let go, so that a refusal leaves
    // the slot holding a live block: the entry's.
    LocalBlockHolder marker;
    if (!marker.Allocate(kFileOutputBlockSize)) return keepBlock;
    uint8_t* zeros = marker.Lock();
    if (zeros == nullptr) return keepBlock;
    std::memset(zeros, 0, kFileOutputBlockSize);
    marker.Unlock();
    entry->block.Free();
    return {Outcome::Done, marker.Release()};
}

}  // namespace

Outcome ExtractEntry(const char* source, int32_t position, HLOCAL* destination, uint32_t flags) {
    ArchiveDirectory directory;
    EntrySlot found;
    const Outcome located = LocateEntry(source, position, flags, &directory, &found);
    if (located != Outcome::Done) return located;
    ExtractedEntry entry;
    const Outcome read = ReadEntry(directory, found, &entry);
    if (read != Outcome::Done) return read;  // the directory's holders close the file or LZ32 handle

    Delivery delivery;
    switch (OutputKindOf(flags)) {
        case OUTPUT_MEMORY: delivery = {Outcome::Done, entry.block.Get()}; break;
        case OUTPUT_FILE: delivery = WriteEntryFile(&entry, *destination); break;
        default: delivery = {Outcome::Unsupported, entry.block.Get()}; break;  // the block stays in the slot
    }
    // The host's from here, whatever the outcome: the slot is written once.
    if (delivery.slot == entry.block.Get()) entry.block.Release();
    *destination = delivery.slot;
    return delivery.outcome;
}
