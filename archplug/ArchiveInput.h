// The input stage of the archive plug-in: the header and directory of an archive, read from a
// file (through LZ32 for a compressed one) or viewed in the host's memory image, and the bytes
// of one entry. Listing, lookup and extraction all read through here; each export's one switch
// on the input kind is OpenArchive or LocateEntry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ArchiveFormat.h"
#include "ByteOrder.h"
#include "Holders.h"
#include "HostContract.h"
#include "Outcome.h"

inline bool IsEmptySlot(const uint8_t* slot) { return ReadLe32(slot + kEntryOffsetOffset) == kEmptySlotOffset; }

// What the file branch holds while it works: the open file or LZ32 handle, the head and the
// directory copy. Everything is released when it goes out of scope.
struct ArchiveDirectory {
    LzHolder lz;  // declared first so that the plain file is closed before it
    FileHolder file;
    WorkBufferHolder head;
    WorkBufferHolder copy;
    uint32_t dataStart = 0;
    uint32_t entryCount = 0;
    ArchiveKind kind = ARCHIVE_CLA;
    // Slots whose 32 bytes were really read: the first slotsRead slots of the directory. A
    // slot the file could not deliver is never taken for an entry.
    uint32_t slotsRead = 0;
    const uint8_t* slots = nullptr;  // slot 0; the copy (file) or source + 32 (memory)
    const uint8_t* image = nullptr;  // memory input: the image's first byte

    // Slot k, or nullptr when k names no slot that was read.
    const uint8_t* Slot(uint32_t k) const {
        return k < slotsRead ? slots + static_cast<size_t>(k) * kDirectoryEntrySize : nullptr;
    }
};

// GetArchiveInfo and GetFileInfo: INPUT_FILE reads the file's head and directory; INPUT_MEMORY
// views the host's image (its 2048-byte head; a compressed archive is not read from memory).
Outcome OpenArchive(const char* source, uint32_t flags, ArchiveDirectory* directory);

// The entry GetFile names: INPUT_FILE by its listed position, INPUT_MEMORY by the address of
// its slot inside the host's image. NoSuchEntry when that names no occupied slot that was read
// (or, in memory, an entry whose bytes would pass the end of the address space).
struct EntrySlot {
    const uint8_t* slot = nullptr;
    uint32_t number = 0;  // k: the slot lies at (k + 1) x 32
};
Outcome LocateEntry(const char* source, int32_t position, uint32_t flags, ArchiveDirectory* directory,
                    EntrySlot* entry);

// What reading an entry's bytes found. A seek the file or LZ32 refuses, or a read that falls
// short, is Short: the bytes not read stay as they were (zero), and a cut-off archive still
// yields its entries at full size. Failed only when the file itself fails to read.
enum class EntryRead { Whole, Short, Failed };
EntryRead ReadEntryBytes(const ArchiveDirectory& directory, const uint8_t* slot, uint8_t* bytes, uint32_t size);
