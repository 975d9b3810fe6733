// The host's side of the contract, over the two plug-in modules: loads archplug and pictplug
// from one folder, checks their kind tags, picks the plug-in for a file with IsSupported, and
// drives the data exports the way a host does (blocks read with LocalLock and LocalSize and
// freed with LocalFree, a progress callback while a picture decodes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EntryCheck.h"
#include "PluginModule.h"

namespace host {

using Bytes = std::vector<uint8_t>;

enum class PluginKind { None, Archive, Picture };

// One record of an archive listing (the plug-in's FileInfo, read by its offsets).
struct ArchiveEntryInfo {
    std::string name;
    uint32_t position = 0;  // what GetFile takes back
    uint32_t size = 0;
};

// What GetPictureInfo reports.
struct PictureDescription {
    int32_t width = 0;
    int32_t height = 0;
    int32_t colorDepth = 0;  // stored depth: 8, 16 or 24
};

// A decoded picture's two blocks where they lie: the info block (BITMAPINFOHEADER and colour
// table) and the bits block, still locked in the plug-in's blocks or held in a Dib.
struct DibView {
    const uint8_t* info = nullptr;
    size_t infoSize = 0;
    const uint8_t* bits = nullptr;
    size_t bitsSize = 0;
    int32_t Width() const;
    int32_t Height() const;
    int BitCount() const;
    size_t PaletteEntries() const;  // entries that the info block really holds
    size_t Stride() const;
    // Top-down rows of `channels` bytes a pixel: 3, RGB, or 4, RGBA with alpha 255; false when
    // the blocks do not hold the rows that the header promises.
    bool ToRows(std::vector<uint8_t>& out, size_t channels) const;
    bool ToRgb(std::vector<uint8_t>& rgb) const { return ToRows(rgb, 3); }
    bool ToRgba(std::vector<uint8_t>& rgba) const { return ToRows(rgba, 4); }
};

// A DIB's rows top-down, as RGB (3 bytes a pixel) or RGBA (4, alpha 255), one row at a time:
// for writers that take the rows as they go, without a whole copy of the picture.
class DibRows {
public:
    DibRows(const DibView& dib, size_t channels);
    // False when the blocks do not hold the rows that the header promises.
    bool Valid() const { return valid_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Row `y` (0 the top) as Width() * channels bytes; safe from several threads at once.
    void Row(int32_t y, uint8_t* out) const;

private:
    const uint8_t* bits_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    size_t channels_ = 3, stride_ = 0;
    bool indexed_ = false, valid_ = false;
    uint8_t table_[256][4] = {};  // an 8-bit DIB's colour table (an index past it shows as black)
};

// A decoded picture, copied out of the plug-in's blocks.
struct Dib {
    Bytes info;
    Bytes bits;
    DibView View() const { return {info.data(), info.size(), bits.data(), bits.size()}; }
    int32_t Width() const { return View().Width(); }
    int32_t Height() const { return View().Height(); }
    int BitCount() const { return View().BitCount(); }
    size_t PaletteEntries() const { return View().PaletteEntries(); }
    size_t Stride() const { return View().Stride(); }
    bool ToRgb(std::vector<uint8_t>& rgb) const { return View().ToRgb(rgb); }
};

// Given a decoded picture's blocks in place, while they are locked; nothing is copied.
using DibFn = std::function<void(const DibView& dib)>;

// Called with (rows done, rows in all); return false to stop the decoding.
using ProgressFn = std::function<bool(int32_t num, int32_t denom)>;
// Given the bytes of a block while the plug-in's block is locked; nothing is copied.
using BlockFn = std::function<void(const uint8_t* bytes, size_t size)>;

class PluginSet {
public:
    // Loads archplug and pictplug from `folder`; false with Error() naming what is wrong.
    bool Load(const std::string& folder);
    const std::string& Error() const { return error_; }

    const PluginModule& Archive() const { return archive_; }
    const PluginModule& Picture() const { return picture_; }

    // Which plug-in takes a file whose first bytes are `head` (zero-padded to 2048 bytes).
    PluginKind Identify(const uint8_t* head, size_t length) const;

    // The data exports. Each returns the plug-in's result code (or one of the host failures below).
    int32_t ListArchive(const std::string& path, std::vector<ArchiveEntryInfo>& entries) const;
    // Looks an entry up by name (GetFileInfo); RESULT_BROKEN_DATA when there is none.
    int32_t FindEntry(const std::string& path, const std::string& name, bool ignoreCase, ArchiveEntryInfo& entry) const;
    // GetFile with file input and memory output.
    int32_t ExtractEntry(const std::string& path, uint32_t position, Bytes& data) const;
    // The same over an opened archive: a compressed one is listed and extracted from its
    // expanded image through memory input (where memory input can find the slot), so the
    // container is expanded once, not once per call. `use` sees the entry's block in place.
    int32_t ListArchive(const ArchiveData& archive, std::vector<ArchiveEntryInfo>& entries) const;
    int32_t ExtractEntry(const ArchiveData& archive, uint32_t position, const BlockFn& use) const;
    int32_t DescribePicture(const std::string& path, PictureDescription& description) const;
    int32_t DescribePicture(const Bytes& image, PictureDescription& description) const;
    int32_t DecodePicture(const std::string& path, Dib& dib, const ProgressFn& progress) const;
    int32_t DecodePicture(const Bytes& image, Dib& dib, const ProgressFn& progress) const;
    // Memory input straight from the caller's bytes (copied only when shorter than the 2048
    // bytes that recognition reads).
    int32_t DescribePicture(const uint8_t* image, size_t length, PictureDescription& description) const;
    int32_t DecodePicture(const uint8_t* image, size_t length, Dib& dib, const ProgressFn& progress) const;
    // The same, handing `use` the blocks in place instead of a copy.
    int32_t DecodePicture(const std::string& path, const DibFn& use, const ProgressFn& progress) const;
    int32_t DecodePicture(const uint8_t* image, size_t length, const DibFn& use, const ProgressFn& progress) const;

private:
    bool LoadOne(PluginModule& module, const std::string& folder, const char* baseName, const char* tag,
                 std::initializer_list<const char*> exports);

    PluginModule archive_;
    PluginModule picture_;
    std::string error_;
};

// The bytes of a block handed over by a plug-in, read with LocalSize and LocalLock; the
// block is freed with LocalFree. False when a block of non-zero size cannot be locked.
bool TakeBlock(HLOCAL block, Bytes& bytes);
// The same without the copy: `use` sees the locked block, which is then unlocked and freed.
bool UseBlock(HLOCAL block, const BlockFn& use);

// What the data exports return when the plug-in succeeded but the host cannot lock a block it
// handed over: the host's failure, never a result code of the plug-in's.
constexpr int32_t kHostCannotLock = INT32_MIN;
// And what they return for a memory image longer than a plug-in's signed 32-bit length: not
// handed over at all.
constexpr int32_t kHostImageTooLong = INT32_MIN + 1;
inline bool IsHostFailure(int32_t code) { return code == kHostCannotLock || code == kHostImageTooLong; }

// The result codes in words: "unknown format" for 2, and so on.
std::string ResultName(int32_t code);
// "unknown format (result 2)".
std::string DescribeResult(int32_t code);

// The folder of the plug-ins: `--plugins DIR` when given, else the folder of the program.
std::string PluginFolder(const std::string& option);

// What a file is, from its first bytes, for display: "CLA archive", "CP2 picture in an SZDD
// container", ... ("" when none of ours).
std::string DescribeFormat(const uint8_t* head, size_t length);

}  // namespace host
