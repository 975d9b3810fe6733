// The exports end to end, through the native modules: GetPicture on a large 24-bit CP2 with a
// compressed pixel block inside an SZDD container, and on the same rows stored in a plain CP2
// file (time, and peak memory from the file measured in a child process against the file,
// the info block and the bits), and GetArchiveInfo on a compressed archive with little and
// with much entry data, whose listing must cost the same.
#include <algorithm>
#include <cstring>
#include <memory>

#include "ArchiveWriter.h"
#include "BenchPayloads.h"
#include "BenchRegistry.h"
#include "BenchSettings.h"
#include "CopyCeiling.h"
#include "ByteOrder.h"
#include "HostRecordLayout.h"
#include "PeakMemory.h"
#include "PictureWriter.h"
#include "PluginModule.h"
#include "SzddFormat.h"

namespace bench {
namespace {

constexpr int kArchiveEntries = 16;

std::string ModulePath(const char* base) { return ProgramDirectory() + "/" + ModuleFileName(base); }

// A CLA archive of kArchiveEntries entries sharing dataBytes between them (slices of the
// bitmap-like payload), in an SZDD container made by mscompress; the container's path.
std::string CompressedArchive(size_t dataBytes, std::string* error) {
    const Bytes pattern = MakePayload(PayloadKind::Bitmap, std::min(dataBytes, CurrentSettings().payloadBytes));
    std::vector<writers::ArchiveEntry> entries(kArchiveEntries);
    size_t at = 0;
    for (int k = 0; k < kArchiveEntries; ++k) {
        writers::ArchiveEntry& e = entries[static_cast<size_t>(k)];
        e.name = "ENTRY" + std::to_string(k) + ".BIN";
        const size_t size = dataBytes / kArchiveEntries + (k == 0 ? dataBytes % kArchiveEntries : 0);
        e.data.resize(size);
        for (size_t filled = 0; filled < size;) {
            const size_t take = std::min(size - filled, pattern.size() - at);
            std::memcpy(e.data.data() + filled, pattern.data() + at, take);
            filled += take;
            at = (at + take) % pattern.size();
        }
    }
    const Bytes archive = writers::WriteArchive(writers::ArchiveFlavor::Cla, entries);
    entries.clear();
    std::string path;
    if (CachedMscompress(archive, "archive", nullptr, &path).empty()) *error = "mscompress failed on the archive";
    return path;
}

void RegisterArchiveListing(const PluginModule& archplug) {
    auto getArchiveInfo = archplug.Get<GetArchiveInfoFn>("GetArchiveInfo");
    for (size_t dataBytes : {CurrentSettings().archiveSmallBytes, CurrentSettings().archiveLargeBytes}) {
        std::string error;
        const std::string path = CompressedArchive(dataBytes, &error);
        HLOCAL listing = nullptr;
        if (error.empty() && (getArchiveInfo == nullptr ||
                              getArchiveInfo(path.c_str(), 0, INPUT_FILE, &listing) != RESULT_OK ||
                              LocalSize(listing) != (kArchiveEntries + 1) * kFileInfoSize))
            error = "GetArchiveInfo did not list the compressed archive";
        if (listing != nullptr) LocalFree(listing);
        const std::string name = dataBytes == CurrentSettings().archiveSmallBytes ? "small" : "large";
        AddCase("getarchiveinfo/" + name, 0, [getArchiveInfo, path] {
            HLOCAL block = nullptr;
            benchmark::DoNotOptimize(getArchiveInfo(path.c_str(), 0, INPUT_FILE, &block));
            LocalFree(block);
        }, error, {{"entry_bytes", static_cast<double>(dataBytes)}});
    }
}

// GetPicture's peak memory from the file, in a child process, as the counter peak_bytes.
void AddPeak(const std::string& path, std::map<std::string, double>& counters, std::string& error) {
    const PeakResult peak = MeasurePicturePeak(path, true);
    if (peak.ok)
        counters["peak_bytes"] = peak.peakBytes;
    else
        error = peak.error;
}

// Bottom-up rows as stored: a row-by-row comparison of a bits block with the picture's pixels.
std::string CompareBits(HLOCAL bits, const Bytes& pixels, int side, size_t stride) {
    std::string error;
    const auto* out = static_cast<const uint8_t*>(LocalLock(bits));
    const size_t rowBytes = static_cast<size_t>(side) * 3;
    for (size_t r = 0; r < static_cast<size_t>(side) && error.empty(); ++r)
        if (std::memcmp(out + r * stride, &pixels[r * rowBytes], rowBytes) != 0) error = "GetPicture's bits differ from the picture";
    LocalUnlock(bits);
    return error;
}

// The same rows stored (no compression, no container) in a file: GetPicture from the file,
// whose peak memory should be no more than the file, the info block and the bits.
void RegisterStoredPicture(GetPictureFn getPicture, const writers::StoredPicture& picture, const Bytes& pixels,
                           size_t bitsBytes) {
    const Bytes cp2 = writers::WriteCp2(picture, writers::PixelBlock::Stored);
    const std::string path = CurrentSettings().cacheDir + "/picture-stored-" + std::to_string(picture.width) + ".cp2";
    std::string error;
    Bytes existing;
    if ((!ReadWholeFile(path, &existing) || existing != cp2) && !WriteWholeFile(path, cp2))
        error = "cannot write the stored picture";
    HLOCAL info = nullptr, bits = nullptr;
    if (error.empty() && (getPicture(path.c_str(), 0, INPUT_FILE, &info, &bits, nullptr, 0) != RESULT_OK ||
                          LocalSize(bits) != bitsBytes))
        error = "GetPicture did not decode the stored picture";
    if (error.empty()) error = CompareBits(bits, pixels, picture.width, bitsBytes / static_cast<size_t>(picture.height));
    if (info != nullptr) LocalFree(info);
    if (bits != nullptr) LocalFree(bits);
    std::map<std::string, double> counters = {
        {"required_bytes", static_cast<double>(cp2.size()) + 40.0 + static_cast<double>(bitsBytes)}};
    if (error.empty()) AddPeak(path, counters, error);
    AddCase("getpicture/stored", bitsBytes, [getPicture, path] {
        HLOCAL i = nullptr, b = nullptr;
        benchmark::DoNotOptimize(getPicture(path.c_str(), 0, INPUT_FILE, &i, &b, nullptr, 0));
        LocalFree(i);
        LocalFree(b);
    }, error, counters);
}

void RegisterPicture(const PluginModule& pictplug) {
    auto getPicture = pictplug.Get<GetPictureFn>("GetPicture");
    const int side = CurrentSettings().pictureSide;
    writers::StoredPicture picture;
    picture.width = picture.height = side;
    picture.bitDepth = 24;
    picture.rowLength = writers::PaddedRowLength(side, 24);
    const Bytes pixels = MakeBitmapPixels(side, side, 0xC2u);
    picture.rows.assign(static_cast<size_t>(picture.rowLength) * static_cast<size_t>(side), 0);
    for (size_t r = 0; r < static_cast<size_t>(side); ++r)
        std::memcpy(&picture.rows[r * static_cast<size_t>(picture.rowLength)], &pixels[r * static_cast<size_t>(side) * 3],
                    static_cast<size_t>(side) * 3);
    const Bytes cp2 = writers::WriteCp2(picture, writers::PixelBlock::Compressed);
    std::string path;
    auto image = std::make_shared<Bytes>(CachedMscompress(cp2, "picture-cp2", nullptr, &path));

    const size_t stride = (static_cast<size_t>(side) * 3 + 3) & ~size_t{3};
    const size_t bitsBytes = stride * static_cast<size_t>(side);
    // What any reader of the file must hold: the file as read, the info block and the bits.
    const double required = static_cast<double>(image->size()) + kBitmapHeaderSize + static_cast<double>(bitsBytes);
    std::string error;
    HLOCAL info = nullptr, bits = nullptr;
    if (image->size() < kSzddHeaderSize || ReadLe32(image->data() + kSzddExpandedSizeOffset) != cp2.size()) {
        error = "mscompress failed on the picture";
    } else if (getPicture == nullptr ||
               getPicture(reinterpret_cast<const char*>(image->data()), static_cast<int32_t>(image->size()), INPUT_MEMORY,
                          &info, &bits, nullptr, 0) != RESULT_OK ||
               LocalSize(bits) != bitsBytes) {
        error = "GetPicture did not decode the picture";
    } else {
        error = CompareBits(bits, pixels, side, stride);
    }
    if (info != nullptr) LocalFree(info);
    if (bits != nullptr) LocalFree(bits);

    std::map<std::string, double> counters = {{"required_bytes", required}, {"image_bytes", static_cast<double>(image->size())}};
    if (error.empty()) AddPeak(path, counters, error);
    AddCase("getpicture/GetPicture", bitsBytes, [getPicture, image] {
        HLOCAL i = nullptr, b = nullptr;
        benchmark::DoNotOptimize(getPicture(reinterpret_cast<const char*>(image->data()), static_cast<int32_t>(image->size()),
                                            INPUT_MEMORY, &i, &b, nullptr, 0));
        LocalFree(i);
        LocalFree(b);
    }, error, counters);
    AddCopyCeiling("getpicture/", bitsBytes);
    RegisterStoredPicture(getPicture, picture, pixels, bitsBytes);
}

}  // namespace

void RegisterPluginBenchmarks() {
    static PluginModule archplug, pictplug;
    if (!archplug.Load(ModulePath("archplug")) || !pictplug.Load(ModulePath("pictplug"))) {
        AddCase("getarchiveinfo/small", 0, [] {}, "cannot load the plug-in modules");
        return;
    }
    RegisterArchiveListing(archplug);
    RegisterPicture(pictplug);
}

}  // namespace bench
