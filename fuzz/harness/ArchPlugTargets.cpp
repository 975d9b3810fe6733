// Targets for the data exports of the archive plug-in, called through the loaded module the way
// a host calls them: memory images that hold what their headers name, and files.
#include <cstring>
#include <string>

#include "ArchiveFormat.h"
#include "FuzzHarness.h"
#include "FuzzSupport.h"
#include "HostRecordLayout.h"

namespace fuzzharness {
namespace {

constexpr size_t kLargestImage = 4u << 20;  // a host image the targets build at most

struct ArchExports {
    IsSupportedFn isSupported;
    GetArchiveInfoFn getArchiveInfo;
    GetFileInfoFn getFileInfo;
    GetFileFn getFile;
};

const ArchExports& Exports() {
    static const ArchExports e = [] {
        const PluginModule& m = ArchPlug();
        ArchExports x{m.Get<IsSupportedFn>("IsSupported"), m.Get<GetArchiveInfoFn>("GetArchiveInfo"),
                      m.Get<GetFileInfoFn>("GetFileInfo"), m.Get<GetFileFn>("GetFile")};
        FUZZ_CHECK(x.isSupported && x.getArchiveInfo && x.getFileInfo && x.getFile, "archplug has its exports");
        return x;
    }();
    return e;
}

bool IsEmpty(const uint8_t* slot) { return ReadLe32(slot + kEntryOffsetOffset) == kEmptySlotOffset; }

std::string SlotName(const uint8_t* slot) {
    size_t n = 0;
    while (n < kEntryNameSize && slot[kEntryNameOffset + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(slot + kEntryNameOffset), n);
}

uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 0x20) : c; }

bool NamesMatch(const std::string& a, const std::string& b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        if (ignoreCase ? Fold(x) != Fold(y) : x != y) return false;
    }
    return true;
}

struct Recognized {
    bool ok = false;
    uint32_t dataStart = 0, entryCount = 0;
    ArchiveKind kind = ARCHIVE_CLA;
};

Recognized Recognize(const uint8_t* head, size_t length) {
    Recognized r;
    r.ok = RecognizeArchive(head, static_cast<uint32_t>(length), &r.dataStart, &r.entryCount, &r.kind) == 1;
    return r;
}

// The records of a listing block: checks the layout and returns the records without the end mark.
std::vector<Bytes> CheckListing(const Bytes& block) {
    FUZZ_CHECK(block.size() >= kFileInfoSize && block.size() % kFileInfoSize == 0, "a listing is whole records");
    const size_t n = block.size() / kFileInfoSize - 1;
    for (size_t i = n * kFileInfoSize; i < block.size(); ++i) FUZZ_CHECK(block[i] == 0, "the end mark is all zero");
    std::vector<Bytes> records;
    uint32_t lastPosition = 0;
    for (size_t r = 0; r < n; ++r) {
        const uint8_t* rec = block.data() + r * kFileInfoSize;
        FUZZ_CHECK(std::memcmp(rec, "CLA/CPA", 8) == 0, "every record's method is CLA/CPA");
        const uint32_t position = ReadLe32(rec + kFileInfoPositionOffset);
        FUZZ_CHECK(position >= 32 && position % 32 == 0 && position > lastPosition, "positions name slots in order");
        lastPosition = position;
        FUZZ_CHECK(ReadLe32(rec + kFileInfoCompressedSizeOffset) == ReadLe32(rec + kFileInfoFileSizeOffset), "compressedSize equals fileSize");
        FUZZ_CHECK(ReadLe32(rec + kFileInfoTimestampOffset) == 0 && ReadLe32(rec + kFileInfoCrcOffset) == 0, "timestamp and crc are 0");
        FUZZ_CHECK(rec[24] == 0, "path is empty");
        records.emplace_back(rec, rec + kFileInfoSize);
    }
    return records;
}

std::string RecordName(const Bytes& rec) {
    const char* name = reinterpret_cast<const char*>(rec.data() + kFileInfoEntryNameOffset);
    return std::string(name, strnlen(name, 200));
}

// Every release after a call: nothing open, nothing live beyond what the host was handed.
void CheckReleased(const Held& before, const char* rule) { FUZZ_CHECK(HeldNow() == before, rule); }

// A memory image as the host holds it: at least 2048 bytes, and for a recognized archive the
// whole directory. Empty when no host holds such an image (a directory of millions of slots).
bool ArchiveImage(const uint8_t* data, size_t size, Bytes* image) {
    *image = HostImage(data, size, kHostHeadLength);
    const Recognized r = Recognize(image->data(), kHostHeadLength);
    if (r.ok && r.kind != ARCHIVE_CLA_SZDD) {
        const uint64_t directoryEnd = 32 + 32 * uint64_t{r.entryCount};
        if (directoryEnd > kLargestImage) return false;
        if (directoryEnd > image->size()) image->resize(static_cast<size_t>(directoryEnd), 0);
    }
    return true;
}

}  // namespace

// Input: flag bits, two fault bytes, then the image.
int GetArchiveInfoMemoryTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t flagBits = in.Byte();
    const uint8_t faultKind = in.Byte(), faultNth = in.Byte();
    Bytes image;
    if (!ArchiveImage(in.Rest(), in.RestSize(), &image)) return 0;
    const ArchExports& x = Exports();
    const Recognized r = Recognize(image.data(), kHostHeadLength);
    const auto source = reinterpret_cast<const char*>(image.data());

    const Held before = HeldNow();
    FUZZ_CHECK(x.isSupported(nullptr, reinterpret_cast<DWORD_PTR>(image.data())) == (r.ok ? 1 : 0),
               "IsSupported answers as the recognizer does");
    // Bits 3-31 play no part in the listing.
    const uint32_t flags = INPUT_MEMORY | (uint32_t{flagBits} & 0xF8u) | (uint32_t{flagBits} << 8);
    HLOCAL listing = Sentinel();
    const ArmedFault fault = ArmFault(faultKind, faultNth);
    const int32_t result = x.getArchiveInfo(source, static_cast<int32_t>(in.RestSize()), flags, &listing);
    DisarmFaults();
    FUZZ_CHECK(IsArchiveInfoCode(result), "GetArchiveInfo returns one of its codes");
    if (!r.ok || r.kind == ARCHIVE_CLA_SZDD) FUZZ_CHECK(result == RESULT_UNKNOWN_FORMAT, "memory input: not an archive gives 2");
    if (!fault.armed && r.ok && r.kind != ARCHIVE_CLA_SZDD) FUZZ_CHECK(result == RESULT_OK, "a listable image is listed");
    if (result != RESULT_OK) {
        FUZZ_CHECK(listing == Sentinel(), "a failed GetArchiveInfo leaves fileInfoArray unwritten");
    } else {
        const std::vector<Bytes> records = CheckListing(TakeBlock(listing));
        size_t next = 0;
        for (uint32_t k = 0; k < r.entryCount; ++k) {
            const uint8_t* slot = image.data() + 32 + 32 * size_t{k};
            if (IsEmpty(slot)) continue;
            FUZZ_CHECK(next < records.size(), "every occupied slot is listed");
            FUZZ_CHECK(ReadLe32(records[next].data() + kFileInfoPositionOffset) == ArchiveSlotPosition(k), "a record names its slot");
            FUZZ_CHECK(RecordName(records[next]) == SlotName(slot), "a record carries its slot's name");
            FUZZ_CHECK(ReadLe32(records[next].data() + kFileInfoFileSizeOffset) == ReadLe32(slot + kEntrySizeOffset), "a record carries its slot's size");
            ++next;
        }
        FUZZ_CHECK(next == records.size(), "only occupied slots are listed");
    }
    CheckReleased(before, "GetArchiveInfo (memory) releases everything but the listing");
    return 0;
}

// Input: flag bits, two fault bytes, a name choice, a name length and its bytes, then the
// image. A length of 0 looks up the name of a slot (its letters' case flipped when asked).
int GetFileInfoMemoryTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t flagBits = in.Byte();
    const uint8_t faultKind = in.Byte(), faultNth = in.Byte();
    const uint8_t choice = in.Byte();
    const size_t nameLength = in.Byte() % 24;
    std::string wanted;
    for (size_t i = 0; i < nameLength; ++i) wanted += static_cast<char>(in.Byte());
    wanted = wanted.c_str();  // the host's name is a NUL-terminated string
    Bytes image;
    if (!ArchiveImage(in.Rest(), in.RestSize(), &image)) return 0;
    const ArchExports& x = Exports();
    const Recognized r = Recognize(image.data(), kHostHeadLength);
    const bool listable = r.ok && r.kind != ARCHIVE_CLA_SZDD;
    if (nameLength == 0 && listable) {
        wanted = SlotName(image.data() + 32 + 32 * size_t{choice % r.entryCount});
        if ((choice & 0x80) != 0) {
            for (char& c : wanted) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        }
    }
    const uint32_t flags = INPUT_MEMORY | (uint32_t{flagBits} & 0xF8u) | (uint32_t{flagBits} << 8);
    const bool ignoreCase = (flags & FLAG_IGNORE_CASE) != 0;

    const Held before = HeldNow();
    uint8_t record[kFileInfoSize];
    std::memset(record, 0xA5, sizeof record);
    const ArmedFault fault = ArmFault(faultKind, faultNth);
    const int32_t result = x.getFileInfo(reinterpret_cast<const char*>(image.data()),
                                         static_cast<int32_t>(in.RestSize()), wanted.c_str(), flags, record);
    DisarmFaults();
    FUZZ_CHECK(IsFileInfoCode(result), "GetFileInfo returns one of its codes");
    (void)fault;  // the memory branch allocates nothing: no fault can reach it
    if (!listable) FUZZ_CHECK(result == RESULT_UNKNOWN_FORMAT, "memory input: not an archive gives 2");
    // The first occupied slot whose name matches.
    int64_t match = -1;
    if (listable) {
        for (uint32_t k = 0; k < r.entryCount && match < 0; ++k) {
            const uint8_t* slot = image.data() + 32 + 32 * size_t{k};
            if (!IsEmpty(slot) && NamesMatch(SlotName(slot), wanted, ignoreCase)) match = k;
        }
        FUZZ_CHECK(result == (match >= 0 ? RESULT_OK : RESULT_BROKEN_DATA), "the lookup finds exactly the matching names");
    }
    if (result != RESULT_OK) {
        for (uint8_t b : record) FUZZ_CHECK(b == 0xA5, "a failed GetFileInfo leaves the record unwritten");
    } else {
        FUZZ_CHECK(ReadLe32(record + kFileInfoPositionOffset) == ArchiveSlotPosition(static_cast<uint64_t>(match)), "the lookup names the first match");
        for (size_t i = kFileInfoPathOffset + 1; i < kFileInfoEntryNameOffset; ++i)
            FUZZ_CHECK(record[i] == 0xA5, "only the first byte of path is written");
    }
    CheckReleased(before, "GetFileInfo (memory) releases everything");
    return 0;
}

// Input: output kind and CPA choice, two fault bytes, the position (2 bytes), then the image,
// which starts with a CLA or CPA magic as every archive image does. The source is the address
// at that position inside the image.
int GetFileMemoryTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t ctl = in.Byte();
    const uint8_t faultKind = in.Byte(), faultNth = in.Byte();
    const uint16_t position = in.Le16();
    Bytes image = HostImage(in.Rest(), in.RestSize(), 4);
    if (std::memcmp(image.data(), "CLA", 4) != 0 && std::memcmp(image.data(), "CPA", 4) != 0) {
        std::memcpy(image.data(), (ctl & 1) != 0 ? "CPA" : "CLA", 4);
    }
    const size_t at = position % image.size();
    // The source is the address of a 32-byte slot inside the image.
    if (image.size() < at + 32) image.resize(at + 32, 0);
    // Where the plug-in's backward search ends: the nearest magic at or before the source.
    size_t start = at;
    while (std::memcmp(image.data() + start, "CLA", 4) != 0 && std::memcmp(image.data() + start, "CPA", 4) != 0) --start;
    if (image.size() < start + kHostHeadLength) image.resize(start + kHostHeadLength, 0);
    const Recognized r = Recognize(image.data() + start, kHostHeadLength);
    const size_t fromStart = at - start;
    const bool namesSlot = r.ok && r.kind != ARCHIVE_CLA_SZDD && fromStart >= 32 && (fromStart - 32) / 32 < r.entryCount;
    uint32_t entryOffset = 0, entrySize = 0;
    bool empty = false;
    if (namesSlot) {
        const size_t slot = start + fromStart / 32 * 32;
        if (image.size() < slot + 32) image.resize(slot + 32, 0);
        entryOffset = ReadLe32(image.data() + slot + kEntryOffsetOffset);
        entrySize = ReadLe32(image.data() + slot + kEntrySizeOffset);
        empty = entryOffset == 0xFFFFFFFFu;
        // The image holds the entry's bytes, as the host's image of a whole archive does.
        const uint64_t entryEnd = start + uint64_t{r.dataStart} + entryOffset + entrySize;
        if (entrySize > kLargestImage) return 0;
        if (!empty) {
            if (entryEnd > kLargestImage) return 0;
            if (entryEnd > image.size()) image.resize(static_cast<size_t>(entryEnd), 0);
        }
    }
    const uint32_t outputKind = (ctl & 0x0E) == 0 ? (ctl >> 4) % 8 : OUTPUT_MEMORY;
    const uint32_t flags = INPUT_MEMORY | (outputKind == OUTPUT_FILE ? OUTPUT_MEMORY : outputKind) << 8;
    const ArchExports& x = Exports();

    const Held before = HeldNow();
    HLOCAL slot = Sentinel();
    const ArmedFault fault = ArmFault(faultKind, faultNth);
    const int32_t result = x.getFile(reinterpret_cast<const char*>(image.data() + at), 0x7FFF0000, &slot, flags,
                                     nullptr, 0);
    DisarmFaults();
    FUZZ_CHECK(IsGetFileCode(result), "GetFile returns one of its codes");
    if (!namesSlot) FUZZ_CHECK(result != RESULT_OK, "a position that names no slot is refused");
    if (!fault.armed && namesSlot && !empty && (flags >> 8) == OUTPUT_MEMORY) FUZZ_CHECK(result == RESULT_OK, "a listed entry is extracted");
    if (result == RESULT_OK) {
        FUZZ_CHECK(slot != Sentinel(), "GetFile leaves a block in the handle slot");
        const Bytes block = TakeBlock(slot);
        if (!empty) {
            FUZZ_CHECK(block.size() == entrySize, "the block is exactly the entry's size");
            FUZZ_CHECK(entrySize == 0 || std::memcmp(block.data(), image.data() + start + r.dataStart + entryOffset, entrySize) == 0,
                       "the block holds the entry's bytes");
        }
    } else if (slot != Sentinel()) {
        FUZZ_CHECK(result == RESULT_ABORTED, "only an output-step failure leaves a block in the slot");
        TakeBlock(slot);
    }
    CheckReleased(before, "GetFile (memory) releases everything but the handed-over block");
    return 0;
}

// Input: which export meets the fault, flag bits, two fault bytes, a position (2 bytes), then
// the archive file. Every export reads the same file; the file is never changed, and an output
// file only ever lands in the working folder.
int ArchiveFileTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t faultAt = in.Byte() % 4;
    const uint8_t flagBits = in.Byte();
    const uint8_t faultKind = in.Byte(), faultNth = in.Byte();
    const uint16_t position = in.Le16();
    const Bytes file(in.Rest(), in.Rest() + in.RestSize());
    const std::string path = ScratchFile("archive.cla");
    WriteFile(path, file.data(), file.size());
    EnterWorkFolder();
    const ArchExports& x = Exports();
    const Recognized r = Recognize(file.data(), file.size() < 48 ? file.size() : 48);

    const Held before = HeldNow();
    // IsSupported on an open handle reads the head from where the handle stands.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FUZZ_CHECK(handle != INVALID_HANDLE_VALUE, "the scratch file opens");
    const Recognized fromHandle = Recognize(file.data(), file.size() < kHostHeadLength ? file.size() : kHostHeadLength);
    FUZZ_CHECK(x.isSupported(nullptr, reinterpret_cast<DWORD_PTR>(handle)) == (fromHandle.ok ? 1 : 0),
               "IsSupported on a handle answers as the recognizer does");
    CloseHandle(handle);

    auto arm = [&](int call) { return call == faultAt ? ArmFault(faultKind, faultNth) : ArmedFault{}; };
    const uint32_t ignored = (uint32_t{flagBits} & 0x78u) | (uint32_t{flagBits} & 0xF0u) << 8;

    HLOCAL listing = Sentinel();
    ArmedFault fault = arm(0);
    int32_t result = x.getArchiveInfo(path.c_str(), position, INPUT_FILE | ignored, &listing);
    DisarmFaults();
    FUZZ_CHECK(IsArchiveInfoCode(result), "GetArchiveInfo returns one of its codes");
    if (!r.ok) FUZZ_CHECK(result == RESULT_UNKNOWN_FORMAT || fault.armed, "a file that is no archive gives 2");
    std::vector<Bytes> records;
    if (result == RESULT_OK) {
        records = CheckListing(TakeBlock(listing));
    } else {
        FUZZ_CHECK(listing == Sentinel(), "a failed GetArchiveInfo leaves fileInfoArray unwritten");
    }
    CheckReleased(before, "GetArchiveInfo (file) releases everything but the listing");

    for (size_t i = 0; i < records.size() && i < 3; ++i) {
        const Bytes& rec = records[i];
        uint8_t found[kFileInfoSize];
        std::memset(found, 0xA5, sizeof found);
        fault = arm(1);
        result = x.getFileInfo(path.c_str(), 0, RecordName(rec).c_str(), INPUT_FILE | ignored, found);
        DisarmFaults();
        FUZZ_CHECK(IsFileInfoCode(result), "GetFileInfo returns one of its codes");
        if (!fault.armed) {
            FUZZ_CHECK(result == RESULT_OK, "a listed name is found");
            FUZZ_CHECK(ReadLe32(found + kFileInfoPositionOffset) <= ReadLe32(rec.data() + kFileInfoPositionOffset), "the lookup finds the first slot of that name");
        }
        if (result != RESULT_OK) {
            for (uint8_t b : found) FUZZ_CHECK(b == 0xA5, "a failed GetFileInfo leaves the record unwritten");
        }
        CheckReleased(before, "GetFileInfo (file) releases everything");

        if (ReadLe32(rec.data() + kFileInfoFileSizeOffset) > kLargestImage) continue;
        HLOCAL slot = Sentinel();
        fault = arm(2);
        result = x.getFile(path.c_str(), static_cast<int32_t>(ReadLe32(rec.data() + kFileInfoPositionOffset)), &slot,
                           INPUT_FILE | OUTPUT_MEMORY << 8, nullptr, 0);
        DisarmFaults();
        FUZZ_CHECK(IsGetFileCode(result), "GetFile returns one of its codes");
        if (!fault.armed) FUZZ_CHECK(result == RESULT_OK, "a listed entry is extracted");
        if (result == RESULT_OK) {
            const Bytes block = TakeBlock(slot);
            FUZZ_CHECK(block.size() == ReadLe32(rec.data() + kFileInfoFileSizeOffset), "the block is exactly the entry's size");
            // A refused read leaves the block's zeros, as a short read does: only an unhindered
            // extraction must show the file's bytes.
            if (r.kind != ARCHIVE_CLA_SZDD && !fault.armed) {
                const uint64_t from = uint64_t{r.dataStart} + ReadLe32(file.data() + ReadLe32(rec.data() + kFileInfoPositionOffset) + kEntryOffsetOffset);
                for (size_t b = 0; b < block.size(); ++b) {
                    const uint64_t p = from + b;
                    FUZZ_CHECK(block[b] == (p < file.size() ? file[p] : 0), "the block holds the entry's bytes, zeros past the file");
                }
            }
        } else {
            FUZZ_CHECK(slot == Sentinel(), "a failed extraction to memory leaves the handle slot");
        }
        CheckReleased(before, "GetFile (file) releases everything but the handed-over block");
    }

    // Any position, any output kind; files land in the working folder only. A host asks for
    // no entry larger than it can hold: the entry's size is known from the listing, or from
    // the plain file's directory.
    const uint32_t slotPosition = position / 32 * 32;
    uint64_t entrySize = 0;
    bool known = false;
    for (const Bytes& rec : records) {
        if (ReadLe32(rec.data() + kFileInfoPositionOffset) == slotPosition) {
            entrySize = ReadLe32(rec.data() + kFileInfoFileSizeOffset);
            known = true;
        }
    }
    if (!known && r.ok && r.kind != ARCHIVE_CLA_SZDD && slotPosition + 24 <= file.size()) {
        entrySize = ReadLe32(file.data() + slotPosition + kEntrySizeOffset);
        known = true;
    }
    if ((!known && r.ok && r.kind == ARCHIVE_CLA_SZDD) || entrySize > kLargestImage) return 0;
    const uint32_t outputKind = (flagBits & 3) == 0 ? (flagBits >> 2) % 8 : (flagBits & 1);
    HLOCAL slot = Sentinel();
    fault = arm(3);
    result = x.getFile(path.c_str(), position, &slot, INPUT_FILE | outputKind << 8, nullptr, 0);
    DisarmFaults();
    FUZZ_CHECK(IsGetFileCode(result), "GetFile returns one of its codes");
    if (result == RESULT_OK) {
        FUZZ_CHECK(slot != Sentinel(), "GetFile leaves a block in the handle slot");
        const Bytes block = TakeBlock(slot);
        if (outputKind == OUTPUT_FILE) {
            FUZZ_CHECK(block.size() == 200, "after writing the file the slot holds a 200-byte block");
            for (uint8_t b : block) FUZZ_CHECK(b == 0, "the 200-byte block is zero");
        }
    } else if (slot != Sentinel()) {
        FUZZ_CHECK(result == RESULT_ABORTED, "only an output-step failure leaves a block in the slot");
        TakeBlock(slot);
    }
    FUZZ_CHECK(EntriesOf(WorkFolder()).size() <= 1, "GetFile writes at most one file");
    EmptyFolder(WorkFolder());
    FUZZ_CHECK(EntriesOf(OutsideFolder()).size() == 1, "no output file lands outside the working folder");
    CheckReleased(before, "GetFile (file) releases everything but the handed-over block");
    FUZZ_CHECK(ReadFile(path) == file, "the archive file is never changed");
    return 0;
}

}  // namespace fuzzharness
