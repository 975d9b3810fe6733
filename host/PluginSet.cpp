/*
 * Calls the exports of the two plug-in modules by name and turns what they return into host types.
 * Load has to succeed first, because the later calls use the looked-up exports without testing
 * them for null. Archive blocks go through UseBlock or TakeBlock and a picture's pair of blocks
 * through CallGetPicture; both lock, read, unlock and free. A picture reaches its user as a
 * DibView, whose bottom-up rows DibRows converts to top-down RGB or RGBA. Plug-in result codes
 * pass through unchanged, beside two codes of the host's own, and DescribeResult puts both sorts
 * into words.
 */
#include "PluginSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ArchiveLayout.h"
#include "ByteOrder.h"
#include "HostRecordLayout.h"
#include "PictureLayout.h"
#include "SignedLength.h"
#include "SzddFormat.h"

#if defined(VELMORIN_INSTALLED_MODULES)
#include <unistd.h>
#endif

namespace host {
namespace {

ArchiveEntryInfo ReadFileInfo(const uint8_t* record) {
    ArchiveEntryInfo e;
    e.position = ReadLe32(record + kFileInfoPositionOffset);
    e.size = ReadLe32(record + kFileInfoFileSizeOffset);
    const auto* name = reinterpret_cast<const char*>(record + kFileInfoEntryNameOffset);
    // A name that fills its whole field has no NUL behind it; strnlen stops at the field's end
    // instead of running into the bytes that follow.
    e.name.assign(name, strnlen(name, kFileInfoEntryNameSize));
    return e;
}

// The progress callback handed to the plug-in; userData is the address of the host's function.
int32_t WINAPI ProgressThunk(int32_t num, int32_t denom, LONG_PTR userData) {
    // The pointer is that of the ProgressFn given to CallGetPicture, which stays alive while
    // GetPicture runs.
    const auto* fn = reinterpret_cast<const ProgressFn*>(userData);
    // The two sides use opposite senses: the host's function returns true to go on, while the
    // plug-in is given 0 to go on and 1 to stop.
    return (*fn)(num, denom) ? 0 : 1;
}

// A memory image with at least 2048 readable bytes behind its start, as recognition reads
// 2048 bytes whatever the image's length.
Bytes PaddedImage(const Bytes& image) {
    Bytes padded(image);
    // Only the buffer grows: a 100-byte image becomes 2048 bytes with zeros at the end, but
    // callers still pass 100 as the length.
    if (padded.size() < kHostHeadLength) padded.resize(kHostHeadLength, 0);
    return padded;
}

}  // namespace

// An info block too short for the header gives 0 here and in the next two getters, so no field is
// read past its end, and DibRows then refuses the picture.
int32_t DibView::Width() const { return infoSize >= kBitmapHeaderSize ? static_cast<int32_t>(ReadLe32(info + kBitmapWidthOffset)) : 0; }
int32_t DibView::Height() const { return infoSize >= kBitmapHeaderSize ? static_cast<int32_t>(ReadLe32(info + kBitmapHeightOffset)) : 0; }
int DibView::BitCount() const { return infoSize >= kBitmapHeaderSize ? ReadLe16(info + kBitmapBitCountOffset) : 0; }

size_t DibView::PaletteEntries() const {
    if (infoSize < kBitmapHeaderSize || BitCount() != 8) return 0;
    // Whole four-byte entries behind the header: 64 bytes of table hold 16 colours, even if the
    // header announces more.
    size_t held = (infoSize - kBitmapHeaderSize) / 4;
    const uint32_t used = ReadLe32(info + kBitmapClrUsedOffset);
    return used != 0 ? std::min<size_t>(held, used) : std::min<size_t>(held, 256);
}

// Rows of a DIB are padded to a multiple of four bytes. Five pixels of 24 bits take 15 bytes, and
// (15 + 3) with its low two bits cleared is 16; five pixels of 8 bits take 8. A depth other than 8
// is counted as three bytes a pixel, so the caller checks the depth first.
size_t DibView::Stride() const {
    const size_t bytesPerPixel = BitCount() == 8 ? 1 : 3;
    return (static_cast<size_t>(std::max(Width(), 0)) * bytesPerPixel + 3) & ~size_t{3};
}

namespace {

// One top-down row of N bytes a pixel (red, green, blue; then 255 for N = 4) from a bottom-up
// row of an 8-bit DIB, through its colour table, or of a 24-bit one (blue, green, red).
template <size_t N>
void ConvertRow(const uint8_t* src, size_t w, bool indexed, const uint8_t (&table)[256][4], uint8_t* dst) {
    if (indexed) {
        // The table is already in output order with alpha in the fourth byte, so copying N bytes
        // gives RGB for 3 and RGBA for 4.
        for (size_t x = 0; x < w; ++x, dst += N) std::memcpy(dst, table[src[x]], N);
        return;
    }
    for (size_t x = 0; x < w; ++x, src += 3, dst += N) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if constexpr (N == 4) dst[3] = 255;
    }
}

}  // namespace

// Each early return leaves valid_ false, even though the width and height may already be set; Row
// may be called only when Valid() is true. The object keeps just a pointer to the bits, so the
// view's blocks must stay in place as long as rows are read.
DibRows::DibRows(const DibView& dib, size_t channels) : bits_(dib.bits), channels_(channels) {
    width_ = dib.Width();
    height_ = dib.Height();
    const int bitCount = dib.BitCount();
    // A negative height, which marks a top-down DIB, is refused here, because Row assumes
    // bottom-up storage.
    if (width_ <= 0 || height_ <= 0 || (bitCount != 8 && bitCount != 24) || (channels != 3 && channels != 4)) return;
    stride_ = dib.Stride();
    // The division comes first so that the product is formed only when it fits a size_t. A 24-bit
    // picture of 2 by 2 pixels has a stride of 8 and needs 16 bytes of bits.
    if (static_cast<size_t>(height_) > SIZE_MAX / stride_ || dib.bitsSize < stride_ * static_cast<size_t>(height_)) return;
    indexed_ = bitCount == 8;
    const size_t entries = dib.PaletteEntries();
    for (size_t i = 0; i < entries; ++i) {
        // A colour table entry is stored blue, green, red, reserved; it is turned round here once,
        // so that ConvertRow need not do it for each pixel.
        const uint8_t* quad = dib.info + kBitmapHeaderSize + 4 * i;
        table_[i][0] = quad[2];
        table_[i][1] = quad[1];
        table_[i][2] = quad[0];
    }
    // Every entry gets its alpha, also those past the picture's own table, so an index without a
    // colour comes out as opaque black.
    for (auto& colour : table_) colour[3] = 255;
    valid_ = true;
}

// Nothing is checked here: y must lie from 0 to Height() - 1 and out must have room for a whole
// row. With a height of 10, y = 0 reads stored row 9 and y = 9 reads stored row 0.
void DibRows::Row(int32_t y, uint8_t* out) const {
    // Bottom-up: the first row of the bits block is the bottom row of the picture.
    const uint8_t* src = bits_ + stride_ * static_cast<size_t>(height_ - 1 - y);
    if (channels_ == 4) ConvertRow<4>(src, static_cast<size_t>(width_), indexed_, table_, out);
    else ConvertRow<3>(src, static_cast<size_t>(width_), indexed_, table_, out);
}

bool DibView::ToRows(std::vector<uint8_t>& out, size_t channels) const {
    const DibRows rows(*this, channels);
    // On failure out keeps its former size and content; the resize happens only once the rows are
    // known to be there.
    if (!rows.Valid()) return false;
    const size_t rowBytes = static_cast<size_t>(rows.Width()) * channels;
    out.resize(rowBytes * static_cast<size_t>(rows.Height()));
    for (int32_t y = 0; y < rows.Height(); ++y) rows.Row(y, out.data() + static_cast<size_t>(y) * rowBytes);
    return true;
}

// Checks in turn that the module loads, that its kind tag fits and that its exports exist, and
// puts the first failure in error_. A module that fails the second or third check stays loaded, so
// go by the return value and not by Loaded().
bool PluginSet::LoadOne(PluginModule& module, const std::string& folder, const char* baseName, const char* tag,
                        std::initializer_list<const char*> exports) {
    const std::string path = folder + "/" + ModuleFileName(baseName);
    if (!module.Load(path)) {
        // The loader's text often names the path itself already.
        std::string why = module.Error();
        // rfind from position 0 is a test for a prefix; the path and the two characters of ": "
        // are cut so that the message names the path once.
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        error_ = path + ": " + why;
        return false;
    }
    // The kind tag first: a module of the other kind lacks the exports too, and its tag says why.
    const std::string kind = module.Symbol("GetPluginInfo") != nullptr ? module.Info(0) : std::string();
    // A module without GetPluginInfo has an empty kind and fails here too, with an empty tag in
    // the message.
    if (kind != tag) {
        error_ = path + ": kind tag \"" + kind + "\", expected \"" + tag + "\"";
        return false;
    }
    // The data methods call through Get without a null test, so an export used there must also be
    // in the list that Load passes.
    for (const char* name : exports) {
        if (module.Symbol(name) == nullptr) {
            error_ = path + ": the module does not export " + name;
            return false;
        }
    }
    return true;
}

bool PluginSet::Load(const std::string& folder) {
    error_.clear();
    // The picture module is not tried when the archive module fails, so error_ still tells of the
    // first failure.
    return LoadOne(archive_, folder, "archplug", "00AM",
                   {"GetPluginInfo", "IsSupported", "GetArchiveInfo", "GetFileInfo", "GetFile"}) &&
           LoadOne(picture_, folder, "pictplug", "00IN",
                   {"GetPluginInfo", "IsSupported", "GetPictureInfo", "GetPicture"});
}

// The archive plug-in is asked first and wins if both would accept the head. IsSupported gets no
// length, hence the buffer of full size; bytes of the head past 2048 are ignored.
PluginKind PluginSet::Identify(const uint8_t* head, size_t length) const {
    Bytes padded(kHostHeadLength, 0);
    if (length > 0) std::memcpy(padded.data(), head, std::min<size_t>(length, kHostHeadLength));  // an empty head may be null
    const auto address = reinterpret_cast<DWORD_PTR>(padded.data());
    // The second argument carries the address of the head, and only an answer of exactly 1 counts
    // as yes.
    if (archive_.Get<IsSupportedFn>("IsSupported")("", address) == 1) return PluginKind::Archive;
    if (picture_.Get<IsSupportedFn>("IsSupported")("", address) == 1) return PluginKind::Picture;
    return PluginKind::None;
}

namespace {

int32_t ReadListing(HLOCAL block, std::vector<ArchiveEntryInfo>& entries) {
    Bytes listing;
    // TakeBlock frees the block whether or not it can be read, so it must not be used or freed
    // after this. On failure entries keeps its old content.
    if (!TakeBlock(block, listing)) return kHostCannotLock;
    entries.clear();
    // Records up to the end mark, whose method begins with a NUL byte.
    for (size_t at = 0; at + kFileInfoSize <= listing.size(); at += kFileInfoSize) {
        // The end mark is not required: without one the loop stops at the last whole record, and a
        // partial record at the end is ignored.
        if (listing[at + kFileInfoMethodOffset] == 0) break;
        entries.push_back(ReadFileInfo(&listing[at]));
    }
    return RESULT_OK;
}

}  // namespace

int32_t PluginSet::ListArchive(const std::string& path, std::vector<ArchiveEntryInfo>& entries) const {
    HLOCAL block = nullptr;
    const int32_t code = archive_.Get<GetArchiveInfoFn>("GetArchiveInfo")(path.c_str(), 0, INPUT_FILE, &block);
    if (code != RESULT_OK) return code;
    return ReadListing(block, entries);
}

int32_t PluginSet::ListArchive(const ArchiveData& archive, std::vector<ArchiveEntryInfo>& entries) const {
    // Without an expanded image that holds the directory, the plug-in reads the archive from its
    // path instead.
    if (archive.Image() == nullptr || !archive.HoldsDirectory()) return ListArchive(archive.Path(), entries);
    HLOCAL block = nullptr;
    const int32_t code = archive_.Get<GetArchiveInfoFn>("GetArchiveInfo")(
        reinterpret_cast<const char*>(archive.Image()), 0, INPUT_MEMORY, &block);
    if (code != RESULT_OK) return code;
    return ReadListing(block, entries);
}

int32_t PluginSet::FindEntry(const std::string& path, const std::string& name, bool ignoreCase,
                             ArchiveEntryInfo& entry) const {
    uint8_t record[kFileInfoSize] = {};
    const uint32_t flags = INPUT_FILE | (ignoreCase ? FLAG_IGNORE_CASE : 0);
    const int32_t code = archive_.Get<GetFileInfoFn>("GetFileInfo")(path.c_str(), 0, name.c_str(), flags, record);
    // The caller's entry is changed only on success; after any other code it still holds what it
    // held before.
    if (code == RESULT_OK) entry = ReadFileInfo(record);
    return code;
}

int32_t PluginSet::ExtractEntry(const std::string& path, uint32_t position, Bytes& data) const {
    HLOCAL block = nullptr;
    // Input and output kinds share one flags word; the shift moves the output kind to its own
    // bits. With memory output the plug-in stores a block handle in the slot whose address it is
    // given.
    const uint32_t flags = INPUT_FILE | (OUTPUT_MEMORY << kOutputKindShift);
    const int32_t code = archive_.Get<GetFileFn>("GetFile")(path.c_str(), static_cast<int32_t>(position), &block,
                                                             flags, nullptr, 0);
    if (code != RESULT_OK) {
        // A failing GetFile may still leave a block in the slot; the host owns it then.
        if (block != nullptr) LocalFree(block);
        return code;
    }
    return TakeBlock(block, data) ? RESULT_OK : kHostCannotLock;
}

int32_t PluginSet::ExtractEntry(const ArchiveData& archive, uint32_t position, const BlockFn& use) const {
    HLOCAL block = nullptr;
    EntryExtent extent;
    // Receives the entry's size as the directory stores it. The condition below relies on its
    // order: ReadAt must deliver all four bytes before Locate uses them. Dividing position by the
    // slot size and multiplying again rounds it down to the slot's start, so the size field is
    // found from any position within the slot.
    uint8_t size[4] = {};
    // Memory input reads the slot and the entry without a length: only an image that holds
    // them whole, and a slot its backward search finds, is handed over that way.
    const bool memory = archive.Image() != nullptr && archive.HoldsDirectory() && archive.MemoryFindsSlot(position) &&
                        archive.ReadAt(uint64_t{position} / kDirectoryEntrySize * kDirectoryEntrySize + kEntrySizeOffset, size, 4) == 4 &&
                        archive.Locate(position, ReadLe32(size), extent) && extent.Whole();
    // Memory input has the position already added to the image's address, so its position argument
    // is 0; file input passes the path and the position separately.
    const int32_t code =
        memory ? archive_.Get<GetFileFn>("GetFile")(reinterpret_cast<const char*>(archive.Image() + position), 0, &block,
                                                    INPUT_MEMORY | (OUTPUT_MEMORY << kOutputKindShift), nullptr, 0)
               : archive_.Get<GetFileFn>("GetFile")(archive.Path().c_str(), static_cast<int32_t>(position), &block,
                                                    INPUT_FILE | (OUTPUT_MEMORY << kOutputKindShift), nullptr, 0);
    if (code != RESULT_OK) {
        if (block != nullptr) LocalFree(block);
        return code;
    }
    // The bytes that use sees are gone once this returns, so it must copy what it wants to keep.
    return UseBlock(block, use) ? RESULT_OK : kHostCannotLock;
}

namespace {

PictureDescription ReadPictureInfo(const uint8_t* record) {
    PictureDescription d;
    d.width = static_cast<int32_t>(ReadLe32(record + kPictureInfoWidthOffset));
    d.height = static_cast<int32_t>(ReadLe32(record + kPictureInfoHeightOffset));
    // The depth is a 16-bit field, read as signed before it is widened.
    d.colorDepth = static_cast<int16_t>(ReadLe16(record + kPictureInfoColorDepthOffset));
    return d;
}

}  // namespace

int32_t PluginSet::DescribePicture(const std::string& path, PictureDescription& description) const {
    uint8_t record[kPictureInfoSize + 6] = {};
    const int32_t code = picture_.Get<GetPictureInfoFn>("GetPictureInfo")(path.c_str(), 0, INPUT_FILE, record);
    if (code == RESULT_OK) description = ReadPictureInfo(record);
    return code;
}

int32_t PluginSet::DescribePicture(const Bytes& image, PictureDescription& description) const {
    return DescribePicture(image.data(), image.size(), description);
}

int32_t PluginSet::DescribePicture(const uint8_t* image, size_t length, PictureDescription& description) const {
    Bytes padded;
    // A copy is made only for a short image. Below, padded.empty() therefore tells which buffer to
    // pass: 100 bytes go over as the padded copy, 5000 straight from the caller, each with its
    // true length.
    if (length < kHostHeadLength) padded = PaddedImage(Bytes(image, image + length));
    uint8_t record[kPictureInfoSize + 6] = {};
    const int32_t code = picture_.Get<GetPictureInfoFn>("GetPictureInfo")(
        reinterpret_cast<const char*>(padded.empty() ? image : padded.data()), static_cast<int32_t>(length),
        INPUT_MEMORY, record);
    if (code == RESULT_OK) description = ReadPictureInfo(record);
    return code;
}

namespace {

int32_t CallGetPicture(const PluginModule& module, const char* source, int32_t offsetOrLength, uint32_t flags,
                       const DibFn& use, const ProgressFn& progress) {
    HLOCAL info = nullptr, bits = nullptr;
    // An empty progress function becomes a null callback, so ProgressThunk is never asked to call
    // an empty std::function.
    const int32_t code = module.Get<GetPictureFn>("GetPicture")(
        source, offsetOrLength, flags, &info, &bits, progress ? ProgressThunk : nullptr,
        reinterpret_cast<LONG_PTR>(&progress));
    if (code != RESULT_OK) return code;
    // Both blocks locked at once, seen in place, then unlocked and freed as the host owns them.
    DibView view;
    // The sizes are taken first because a block of size zero is not locked at all: its pointer
    // stays null, which still counts as success below.
    view.infoSize = LocalSize(info);
    view.bitsSize = LocalSize(bits);
    view.info = static_cast<const uint8_t*>(view.infoSize != 0 ? LocalLock(info) : nullptr);
    view.bits = static_cast<const uint8_t*>(view.bitsSize != 0 ? LocalLock(bits) : nullptr);
    const bool locked = (view.infoSize == 0 || view.info != nullptr) && (view.bitsSize == 0 || view.bits != nullptr);
    if (locked) use(view);
    // Only what was locked is unlocked, so the calls stay paired when just one of the two locks
    // fails; both blocks are freed either way. The view's pointers are dead from here on.
    if (view.info != nullptr) LocalUnlock(info);
    if (view.bits != nullptr) LocalUnlock(bits);
    LocalFree(info);
    LocalFree(bits);
    return locked ? RESULT_OK : kHostCannotLock;
}

// The returned function holds a reference to dib, so it must not outlive it; the callers below use
// it within a single call.
DibFn CopyInto(Dib& dib) {
    return [&dib](const DibView& view) {
        dib.info.assign(view.info, view.info + view.infoSize);
        dib.bits.assign(view.bits, view.bits + view.bitsSize);
    };
}

}  // namespace

// The overloads that fill a Dib all pass CopyInto to the ones that take a DibFn. As the copy runs
// only after a successful decode and lock, a failure leaves dib as it was.
int32_t PluginSet::DecodePicture(const std::string& path, Dib& dib, const ProgressFn& progress) const {
    return DecodePicture(path, CopyInto(dib), progress);
}

int32_t PluginSet::DecodePicture(const Bytes& image, Dib& dib, const ProgressFn& progress) const {
    return DecodePicture(image.data(), image.size(), CopyInto(dib), progress);
}

int32_t PluginSet::DecodePicture(const uint8_t* image, size_t length, Dib& dib, const ProgressFn& progress) const {
    return DecodePicture(image, length, CopyInto(dib), progress);
}

int32_t PluginSet::DecodePicture(const std::string& path, const DibFn& use, const ProgressFn& progress) const {
    return CallGetPicture(picture_, path.c_str(), 0, INPUT_FILE, use, progress);
}

int32_t PluginSet::DecodePicture(const uint8_t* image, size_t length, const DibFn& use, const ProgressFn& progress) const {
    // Cast to int32_t, a length of 3000000000 would reach the plug-in as a negative number, so the
    // image is turned away before any call.
    if (length > kLargestSignedLength) return kHostImageTooLong;  // the length is a signed 32-bit argument
    Bytes padded;
    if (length < kHostHeadLength) padded = PaddedImage(Bytes(image, image + length));
    return CallGetPicture(picture_, reinterpret_cast<const char*>(padded.empty() ? image : padded.data()),
                          static_cast<int32_t>(length), INPUT_MEMORY, use, progress);
}

bool TakeBlock(HLOCAL block, Bytes& bytes) {
    // Cleared first, so that a failed lock or an empty block leaves no bytes of an earlier call
    // behind.
    bytes.clear();
    return UseBlock(block, [&bytes](const uint8_t* p, size_t size) {
        if (size != 0) bytes.assign(p, p + size);
    });
}

// Takes over the block: the caller must not free it, whatever the result. A null handle gives
// false without calling use.
bool UseBlock(HLOCAL block, const BlockFn& use) {
    if (block == nullptr) return false;
    const SIZE_T size = LocalSize(block);
    bool ok = true;
    if (size != 0) {
        const auto* p = static_cast<const uint8_t*>(LocalLock(block));
        if (p != nullptr) {
            use(p, size);
            LocalUnlock(block);
        } else {
            ok = false;
        }
    } else {
        // An empty block is a success, and use is still called once, with a null pointer and size
        // 0, so that an empty entry is seen as such.
        use(nullptr, 0);
    }
    // This comes after the unlock and also covers a failed lock, which would otherwise leave the
    // block allocated.
    LocalFree(block);
    return ok;
}

std::string ResultName(int32_t code) {
    // One table of the result codes' texts, for every message the host prints.
    static const struct {
        int32_t code;
        const char* text;
    } kTexts[] = {
        {RESULT_NOT_IMPLEMENTED, "not implemented"},
        {RESULT_OK, "success"},
        {RESULT_ABORTED, "aborted (stopped, or the file cannot be read or written)"},
        {RESULT_UNKNOWN_FORMAT, "unknown format"},
        {RESULT_BROKEN_DATA, "no such entry"},
        {RESULT_NO_MEMORY, "out of memory"},
        {RESULT_MEMORY_ERROR, "memory error"},
        {RESULT_READ_ERROR, "read error (the archive cannot be opened)"},
        {RESULT_INTERNAL_ERROR, "internal error (kind or depth not handled)"},
    };
    for (const auto& t : kTexts)
        if (t.code == code) return t.text;
    // Codes outside the table share this text; DescribeResult adds the number, so 99 reads
    // "unexpected result (result 99)".
    return "unexpected result";
}

std::string DescribeResult(int32_t code) {
    // The host's own failure is no plug-in's answer: it gets no result number.
    if (code == kHostCannotLock) return "the host cannot lock the block the plug-in handed over";
    if (code == kHostImageTooLong) return "longer than the " + std::to_string(kLargestSignedLength) + " bytes a plug-in takes";
    return ResultName(code) + " (result " + std::to_string(code) + ")";
}

std::string PluginFolder(const std::string& option) {
    // A folder given by the user is taken as it stands; whether it holds the modules shows only in
    // Load.
    if (!option.empty()) return option;
    const std::string here = ProgramDirectory();
#if defined(VELMORIN_INSTALLED_MODULES)
    // Installed, the modules live apart from the program (bin/ and lib/velmorin/); in a build
    // folder they stand beside it.
    const std::string beside = here + "/" + ModuleFileName("archplug");
    // Only archplug is looked for; its presence beside the program decides the folder for both
    // modules.
    if (access(beside.c_str(), F_OK) != 0) return here + "/" + VELMORIN_INSTALLED_MODULES;
#endif
    return here;
}

std::string DescribeFormat(const uint8_t* head, size_t length) {
    auto plain = [](const uint8_t* p, size_t n) -> std::string {
        // The AMP magic is two bytes long and is tested before the four-byte ones, so a head of
        // two or three bytes can still be named.
        if (n >= 2 && ReadLe16(p) == kAmpMagic) return "AMP picture";
        if (n < 4) return "";
        switch (ReadLe32(p)) {
            case kClaMagic: return "CLA archive";
            case kCpaMagic: return "CPA archive";
            case kCmpMagic: return "CMP picture";
            case kCp2Magic: return "CP2 picture";
            default: return "";
        }
    };
    if (length >= kSzddMagicSize && IsSzddMagic(head)) {
        // The first four content bytes of a stream are always literals (nothing before them
        // can be referred to), so the inner magic stands in the first group.
        std::string what;
        // The first byte of the stream holds eight flags, lowest bit first, where a set bit marks
        // a literal. Low bits 0x0F mean that the next four bytes are plain content; the 5 counts
        // the flag byte and those four. A flag byte of 0xF7 has the fourth bit clear, so the
        // content is not examined and the answer is "SZDD container".
        if (length >= kSzddStreamOffset + 5 && (head[kSzddStreamOffset] & 0x0F) == 0x0F)
            what = plain(head + kSzddStreamOffset + 1, 4);
        // CMP in a container has a name of its own; other known contents keep theirs with a
        // suffix, as in "CP2 picture in an SZDD container".
        if (what == "CMP picture") return "GMP picture (CMP in an SZDD container)";
        return what.empty() ? "SZDD container" : what + " in an SZDD container";
    }
    return plain(head, length);
}

}  // namespace host
