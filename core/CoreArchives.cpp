// Archives: the listing under the caller's limits, entries with whether their bytes are there,
// an entry's head read from the archive's own bytes, and whole entries through GetFile.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "ArchiveLayout.h"
#include "ByteOrder.h"
#include "CoreAccess.h"
#include "CoreHandles.h"
#include "EntryNames.h"
#include "HostContract.h"
#include "SzddFormat.h"
#include "SzddHead.h"

namespace {

// The slot count an archive's header claims, read from the head; for a compressed CLA, from
// the head of its stream, expanded.
uint32_t ClaimedSlots(const vel_file& file) {
    // The header starts as zeros, so a head too short to reach the count field reads as claiming 0
    // slots and never picks up stack bytes. The length is compared with kSzddHeaderSize before the
    // magic is looked at, which keeps the test within the bytes that were read.
    uint8_t header[kSzddExpandedHeadSize] = {};
    if (file.headLength >= kSzddHeaderSize && IsSzddMagic(file.head.data()))
        ExpandSzddHead(file.head.data(), static_cast<uint32_t>(file.headLength), header);
    else
        std::memcpy(header, file.head.data(), std::min(file.headLength, sizeof header));
    // The two formats keep their count at different offsets. Whatever does not begin with the CPA
    // magic is read as a CLA.
    return ReadLe32(header + (ReadLe32(header) == kCpaMagic ? kCpaEntryCountOffset : kClaEntryCountOffset));
}

// After VEL_OK the archive is listed and index is valid for both entries and extents, which have
// the same length. The bounds test must follow EnsureListed, because entries is filled only there.
// With 5 entries, index 4 passes and index 5 is refused.
vel_status CheckIndex(vel_file* file, size_t index, vel_error* error) {
    if (file == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no archive given");
    if (const vel_status s = core::EnsureListed(file, error); s != VEL_OK) return s;
    if (index >= file->entries.size())
        return core::Fail(error, VEL_ERR_ARGUMENT, "no entry " + std::to_string(index) + " (the archive has " +
                                                       std::to_string(file->entries.size()) + ")");
    return VEL_OK;
}

std::string CutShort(const host::EntryExtent& e) { return core::CutShortWords(e.present, e.size); }

}  // namespace

namespace core {

std::string DirectoryCutWords(uint64_t claimed, uint64_t held) {
    return "directory cut short: the header claims " + std::to_string(claimed) +
           (claimed == 1 ? " entry" : " entries") + ", the archive holds " + std::to_string(held) +
           (held == 1 ? " slot" : " slots");
}

std::string CutShortWords(uint64_t present, uint64_t size) {
    return "cut short: the archive holds " + std::to_string(present) + " of its " + Bytes(size);
}

// Lists the archive on the first call that needs it; later calls return at once from the cached
// result. A failed attempt leaves listed false, so the next call starts over.
vel_status EnsureListed(vel_file* file, vel_error* error) {
    if (file->listed) return VEL_OK;
    if (file->kind != host::PluginKind::Archive)
        return Fail(error, VEL_ERR_KIND, file->kind == host::PluginKind::Picture ? "a picture, not an archive"
                                                                                : "not an archive of ours");
    // Both limits are tested before Open, so an archive above them is refused without being
    // opened. The count is the header's claim, not what the archive really holds. A max_slots of 0
    // means no limit; with 1000, a claim of 1000 passes and 1001 is refused.
    const uint32_t slots = ClaimedSlots(*file);
    if (file->limits.max_slots != 0 && slots > file->limits.max_slots)
        return Fail(error, VEL_ERR_LIMIT, "the archive claims " + std::to_string(slots) + " entries, above the limit of " +
                                              std::to_string(file->limits.max_slots));
    if (const vel_status s = CheckExpandedLimit(*file, error); s != VEL_OK) return s;
    // The archive, entries and extents are built in locals and reach the file only at the end, so
    // an early return drops them and leaves no half-made listing behind.
    auto archive = std::make_unique<host::ArchiveData>();
    std::string why;
    if (!archive->Open(file->path, why)) return Fail(error, VEL_ERR_OPEN, why);
    std::vector<host::ArchiveEntryInfo> entries;
    const int32_t code = file->plugins->set.ListArchive(*archive, entries);
    if (code != RESULT_OK) return FailWithResult(error, code);
    std::vector<host::EntryExtent> extents(entries.size());
    // Extents run parallel to entries, one at the same index. When Locate refuses a slot, the size
    // is kept and the other two fields are 0, so a message about it can still say how many bytes
    // are lacking.
    for (size_t i = 0; i < entries.size(); ++i) {
        // A slot the archive does not hold counts as an entry with nothing there.
        if (!archive->Locate(entries[i].position, entries[i].size, extents[i])) extents[i] = {0, entries[i].size, 0};
    }
    // A cut directory is not a failure: the call still ends in VEL_OK with the entries that could
    // be listed, and the words about the cut are kept in directoryCut. The size is compared with
    // the header first because the subtraction is unsigned and would wrap for a shorter archive.
    // The division drops a partly held slot: with a 32-byte header and 32-byte slots, 200 bytes
    // give 168 / 32 = 5 slots.
    if (!archive->HoldsDirectory()) {
        // The entries whose slots are there were listed; the rest of the directory is not.
        const uint64_t held = archive->Size() > kArchiveHeaderSize ? (archive->Size() - kArchiveHeaderSize) / kDirectoryEntrySize : 0;
        file->directoryCut = DirectoryCutWords(slots, held);
    }
    // No step below can return an error, so the listing is taken over as a whole. The open archive
    // is kept as well, since later reads of entries go through it.
    file->slots = slots;
    file->archive = std::move(archive);
    file->entries = std::move(entries);
    file->extents = std::move(extents);
    file->listed = true;
    return VEL_OK;
}

}  // namespace core

extern "C" {

vel_status vel_entry_count(vel_file* archive, size_t* count, vel_error* error) {
    core::Clear(error);
    if (archive == nullptr || count == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no archive given");
    if (const vel_status s = core::EnsureListed(archive, error); s != VEL_OK) return s;
    *count = archive->entries.size();
    return VEL_OK;
}

vel_status vel_entry_at(vel_file* archive, size_t index, vel_entry* entry, vel_error* error) {
    core::Clear(error);
    if (entry == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no record given");
    if (const vel_status s = CheckIndex(archive, index, error); s != VEL_OK) return s;
    const host::ArchiveEntryInfo& e = archive->entries[index];
    const host::EntryExtent& x = archive->extents[index];
    *entry = vel_entry{};
    // A name longer than the field is cut to fit, and the result is NUL-terminated either way.
    std::snprintf(entry->name, sizeof entry->name, "%s", e.name.c_str());
    // The position names the directory slot, (slot + 1) * 32, so the first slot has 32. Where the
    // entry's own bytes begin is given by offset.
    entry->position = e.position;
    entry->size = e.size;
    entry->offset = x.start;
    entry->present = x.present;
    entry->whole = x.Whole() ? 1 : 0;
    return VEL_OK;
}

vel_status vel_find_entry(vel_file* archive, const char* name, int ignore_case, size_t* index, vel_error* error) {
    core::Clear(error);
    if (archive == nullptr || name == nullptr || index == nullptr)
        return core::Fail(error, VEL_ERR_ARGUMENT, "no archive or no name given");
    if (const vel_status s = core::EnsureListed(archive, error); s != VEL_OK) return s;
    host::ArchiveEntryInfo found;
    // The plug-in decides which entry matches, including the case rule, so the answer agrees with
    // GetFileInfo. Its record carries no index; the loop below recovers it by position, which
    // tells apart even two entries of the same name.
    const int32_t code = archive->plugins->set.FindEntry(archive->path, name, ignore_case != 0, found);
    if (code != RESULT_OK) return core::FailWithResult(error, code, std::string(name) + ": ");
    for (size_t i = 0; i < archive->entries.size(); ++i) {
        if (archive->entries[i].position == found.position) {
            *index = i;
            return VEL_OK;
        }
    }
    // The plug-in itself reported success, so RESULT_OK goes along with the error: the
    // disagreement lies between its two answers.
    return core::Fail(error, VEL_ERR_PLUGIN, std::string(name) + ": found by GetFileInfo but not in the listing",
                      RESULT_OK);
}

vel_status vel_read_entry_head(vel_file* archive, size_t index, void* buffer, size_t capacity, size_t* got,
                               vel_error* error) {
    core::Clear(error);
    // Cleared before anything can fail, so an error leaves the caller with a count of 0. A null
    // buffer is accepted when capacity is 0.
    if (got != nullptr) *got = 0;
    if (buffer == nullptr && capacity > 0) return core::Fail(error, VEL_ERR_ARGUMENT, "no buffer given");
    if (const vel_status s = CheckIndex(archive, index, error); s != VEL_OK) return s;
    const host::EntryExtent& x = archive->extents[index];
    // A cut entry is no error here, and its head is read as far as it goes: with capacity 2048 and
    // 100 bytes present, 100 are asked for. The minimum is taken in 64 bits and cannot exceed
    // capacity, so the cast loses nothing.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, x.present));
    const size_t n = archive->archive->ReadAt(x.start, static_cast<uint8_t*>(buffer), want);
    if (got != nullptr) *got = n;
    return VEL_OK;
}

}  // extern "C"

namespace {

// The checks every whole read shares: whether the entry is all there, and the read limit.
vel_status CheckWhole(vel_file* archive, size_t index, unsigned flags, vel_error* error) {
    if (const vel_status s = CheckIndex(archive, index, error); s != VEL_OK) return s;
    const host::ArchiveEntryInfo& e = archive->entries[index];
    const host::EntryExtent& x = archive->extents[index];
    // VEL_READ_PARTIAL waives only this test; the index and the read limit still apply.
    if (!x.Whole() && (flags & VEL_READ_PARTIAL) == 0) return core::Fail(error, VEL_ERR_CUT, CutShort(x));
    // The limit is held against the size in the directory, not the bytes present: a 4000-byte
    // entry with 100 bytes there is still refused under a limit of 3900. 0 means no limit.
    if (archive->limits.max_read_bytes != 0 && e.size > archive->limits.max_read_bytes)
        return core::Fail(error, VEL_ERR_LIMIT, "the entry is " + core::Bytes(e.size) + ", above the limit of " +
                                                    core::Bytes(archive->limits.max_read_bytes));
    return VEL_OK;
}

// The whole entry through GetFile, handed to `take` in the plug-in's block, after CheckWhole.
vel_status ReadWhole(vel_file* archive, size_t index, unsigned flags, const std::function<bool(const uint8_t*, size_t)>& take,
                     vel_error* error) {
    if (const vel_status s = CheckWhole(archive, index, flags, error); s != VEL_OK) return s;
    const host::ArchiveEntryInfo& e = archive->entries[index];
    // The result of take is carried out through this flag, because false from it means one thing
    // only: no memory for a copy. The plug-in's own result code is looked at first.
    bool noMemory = false;
    const int32_t code = archive->plugins->set.ExtractEntry(*archive->archive, e.position, [&](const uint8_t* p, size_t n) {
        noMemory = !take(p, n);
    });
    if (code != RESULT_OK) return core::FailWithResult(error, code);
    if (noMemory) return core::Fail(error, VEL_ERR_MEMORY, "no memory for " + core::Bytes(e.size));
    return VEL_OK;
}

// A compressed archive's entry where GetFile would take it through memory input, in the image
// the core holds expanded: an image that holds the whole directory, a slot that input's search
// back for the magic finds, the entry all there. GetFile copies exactly these bytes out of it;
// nullptr where it would read the file instead.
const uint8_t* BytesInImage(const vel_file& archive, size_t index) {
    // The index is not checked here, so CheckWhole must have passed before. The pointer returned
    // leads into the archive's image and is not the caller's to free.
    const host::ArchiveData& image = *archive.archive;
    const host::EntryExtent& x = archive.extents[index];
    if (image.Image() == nullptr || !x.Whole() || !image.HoldsDirectory() ||
        !image.MemoryFindsSlot(archive.entries[index].position))
        return nullptr;
    return image.Image() + x.start;
}

}  // namespace

extern "C" {

vel_status vel_read_entry(vel_file* archive, size_t index, unsigned flags, void** bytes, size_t* size,
                          vel_error* error) {
    core::Clear(error);
    if (bytes == nullptr || size == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no place for the bytes given");
    *bytes = nullptr;
    *size = 0;
    void* copy = nullptr;
    size_t copied = 0;
    const vel_status s = ReadWhole(archive, index, flags, [&](const uint8_t* p, size_t n) {
        // An empty entry still gets a block of one byte, so that a null pointer can only mean that
        // memory ran out.
        copy = std::malloc(n > 0 ? n : 1);
        if (copy == nullptr) return false;
        if (n > 0) std::memcpy(copy, p, n);
        copied = n;
        return true;
    }, error);
    if (s != VEL_OK) {
        // The plug-in may fail after the copy was made, so the block is freed here. On success it
        // passes to the caller.
        std::free(copy);
        return s;
    }
    *bytes = copy;
    *size = copied;
    return VEL_OK;
}

vel_status vel_extract_entry(vel_file* archive, size_t index, unsigned flags, vel_write_fn write, void* user,
                             vel_error* error) {
    core::Clear(error);
    if (write == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no writer given");
    bool wrote = true;
    // BytesInImage relies on this check, and the image route has no other. The route through
    // ReadWhole repeats it.
    if (const vel_status s = CheckWhole(archive, index, flags, error); s != VEL_OK) return s;
    // An entry of the image goes to the writer from there: no block of its own, no copy.
    if (const uint8_t* bytes = BytesInImage(*archive, index)) {
        wrote = write(user, bytes, archive->entries[index].size) == 0;
    } else {
        const vel_status s = ReadWhole(archive, index, flags, [&](const uint8_t* p, size_t n) {
            // A writer returns 0 for success. Its failure is kept in wrote while the callback
            // still returns true, since false would be reported as lack of memory.
            wrote = write(user, p, n) == 0;
            return true;
        }, error);
        if (s != VEL_OK) return s;
    }
    if (!wrote) return core::Fail(error, VEL_ERR_OPEN, "cannot write");
    return VEL_OK;
}

vel_file* vel_open_entry(vel_file* archive, size_t index, unsigned flags, vel_error* error) {
    core::Clear(error);
    // One copy, out of the plug-in's block into the new file's own.
    host::Bytes bytes;
    // The assignment in the callback can throw when memory runs out; that becomes an ordinary
    // error here, so it does not leave the C interface as an exception.
    try {
        const vel_status s = ReadWhole(archive, index, flags, [&](const uint8_t* p, size_t n) {
            bytes.assign(p, p + n);
            return true;
        }, error);
        if (s != VEL_OK) return nullptr;
    } catch (const std::bad_alloc&) {
        core::Fail(error, VEL_ERR_MEMORY, "no memory for " + core::Bytes(archive->entries[index].size));
        return nullptr;
    }
    const std::string name = archive->name + ": " + archive->entries[index].name;
    // The new file takes over the bytes and is given the archive's limits, so an entry opened from
    // an archive is held to the same bounds.
    vel_file* entry = core::FromBytes(archive->plugins, std::move(bytes), name, &archive->limits, error);
    // With VEL_READ_PARTIAL the entry may be cut, so the count of bytes the archive really held is
    // recorded: 3900 for a 4000-byte entry that lacks its last 100.
    if (entry != nullptr) entry->present = static_cast<size_t>(archive->extents[index].present);
    return entry;
}

vel_status vel_entry_kind(vel_file* archive, size_t index, vel_kind* kind, vel_error* error) {
    core::Clear(error);
    if (kind == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no place for the kind given");
    *kind = VEL_KIND_NONE;
    host::Bytes head(kHostHeadLength);
    size_t got = 0;
    // Only the head is read, so neither the read limit nor a cut entry stands in the way. Identify
    // is given the count actually read, not the buffer's size, which keeps it off the unused rest
    // of a short entry.
    if (const vel_status s = vel_read_entry_head(archive, index, head.data(), head.size(), &got, error); s != VEL_OK)
        return s;
    *kind = core::KindOf(archive->plugins->set.Identify(head.data(), got));
    return VEL_OK;
}

vel_status vel_first_picture(vel_file* archive, size_t* index, vel_error* error) {
    core::Clear(error);
    if (archive == nullptr || index == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no archive given");
    if (const vel_status s = core::EnsureListed(archive, error); s != VEL_OK) return s;
    const uint32_t most = archive->limits.max_entries_examined;
    // A limit of 0 examines the whole listing. With a limit of 64, an archive of 100 entries has
    // 64 examined and one of 10 has all 10.
    const size_t tried = most == 0 ? archive->entries.size() : std::min<size_t>(archive->entries.size(), most);
    for (size_t i = 0; i < tried; ++i) {
        vel_kind kind = VEL_KIND_NONE;
        // An entry whose kind cannot be told is passed over, and its error is dropped by the null
        // argument, so one bad entry does not end the search.
        if (vel_entry_kind(archive, i, &kind, nullptr) == VEL_OK && kind == VEL_KIND_PICTURE) {
            *index = i;
            return VEL_OK;
        }
    }
    return core::Fail(error, VEL_ERR_NOT_OURS, "no picture among the first " + std::to_string(tried) +
                                                   (tried == 1 ? " entry" : " entries") + " of the archive");
}

const char* vel_unsafe_name_reason(const char* name, int windows) {
    if (name == nullptr) return "it names no file";
    // The reasons are a handful of fixed texts, with the device name spliced in for devices:
    // keep the last one for the caller, per thread.
    thread_local std::string reason;
    // The text returned stays valid until the next call with a name on the same thread, which
    // overwrites it; a caller that needs it longer must copy it. Null means that no reason was
    // found.
    reason = cli::UnsafeNameReason(name, windows != 0);
    return reason.empty() ? nullptr : reason.c_str();
}

}  // extern "C"
