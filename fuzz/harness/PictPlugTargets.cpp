// Targets for the data exports of the picture plug-in, called through the loaded module the way
// a host calls them: memory images (a head of at least 2048 readable bytes, the image's length
// passed to GetPicture) and files read from an offset.
#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "FuzzSupport.h"
#include "HostRecordLayout.h"
#include "PictureFormats.h"
#include "SignedLength.h"
#include "SzddFormat.h"
#include "SzddHead.h"

namespace fuzzharness {
namespace {

constexpr uint64_t kLargestBlock = 64u << 20;  // a host decodes nothing larger
constexpr size_t kRecognitionReach = kSzddHeaderSize + kSzddHeadStreamBytes;

struct PictExports {
    IsSupportedFn isSupported;
    GetPictureInfoFn getPictureInfo;
    GetPictureFn getPicture;
    GetPictureFn getPreview;
};

const PictExports& Exports() {
    static const PictExports e = [] {
        const PluginModule& m = PictPlug();
        PictExports x{m.Get<IsSupportedFn>("IsSupported"), m.Get<GetPictureInfoFn>("GetPictureInfo"),
                      m.Get<GetPictureFn>("GetPicture"), m.Get<GetPictureFn>("GetPreview")};
        FUZZ_CHECK(x.isSupported && x.getPictureInfo && x.getPicture && x.getPreview, "pictplug has its exports");
        return x;
    }();
    return e;
}

struct Picture {
    bool recognized = false;
    PictureKind kind = PICTURE_NONE;
    PictureGeometry g{};
    bool decodable = true;  // false: a legitimate picture too large for the host to ask for
    bool shown = false;     // a plain picture whose header and colour table make a bitmap
    bool unallocatable = false;  // an SZDD picture claiming more than a signed 32-bit size
};

// What the host can know of a picture before it asks for it: its kind and header geometry,
// and whether its blocks are of a size a host decodes. A picture whose sizes do not fit in the
// plug-in's signed 32-bit arithmetic is asked for all the same: it must be refused.
Picture Examine(const uint8_t* head) {
    Picture p;
    RecognizedPicture found;
    p.recognized = RecognizePicture(head, kHostHeadLength, &found) == 1;
    p.kind = found.kind;
    if (!p.recognized) return p;
    if (found.InSzdd()) {
        const uint64_t expandedSize = ReadLe32(head + kSzddExpandedSizeOffset);
        if (expandedSize > kLargestBlock && expandedSize <= uint64_t{kLargestSignedLength}) p.decodable = false;
        p.unallocatable = expandedSize > uint64_t{kLargestSignedLength};
    }
    p.g = ReadPictureGeometry(p.kind, found.Header(head));
    const int64_t outBytes = p.g.bitDepth == 8 ? 1 : 3;
    const int64_t stride = (int64_t{p.g.width} * outBytes + 3) / 4 * 4;
    int64_t bits = 0, rows = 0;
    // A product past 64 bits is far past 32 bits too: the plug-in must refuse it.
    if (__builtin_mul_overflow(stride, int64_t{p.g.height}, &bits)) bits = INT64_MAX;
    if (__builtin_mul_overflow(int64_t{p.g.rowLength}, int64_t{p.g.height}, &rows)) rows = INT64_MAX;
    const int64_t sizes[] = {bits, rows, int64_t{kBitmapHeaderSize} + 4 * int64_t{p.g.paletteEntries}};
    for (int64_t s : sizes) {
        if (s > static_cast<int64_t>(kLargestBlock) && s <= int64_t{kLargestSignedLength}) p.decodable = false;
    }
    // A plain picture is refused only when it makes no bitmap: sizes that give no rows or
    // overlapping ones, a colour table that is not there (`length`: see ShownWhole). Pixel data
    // that ends early, or is not there at all, still shows.
    const PictureGeometry& g = p.g;
    const int64_t bytesPerPixel = g.bitDepth / 8;
    const bool plain = p.kind == PICTURE_AMP || p.kind == PICTURE_CMP || p.kind == PICTURE_CP2;
    const bool trueColourCmp = p.kind == PICTURE_CMP && g.bitDepth == 8 && g.paletteEntries == 0x1000000;
    p.shown = plain && p.decodable && g.width > 0 && g.height > 0 && int64_t{g.rowLength} >= g.width * bytesPerPixel &&
              bits <= static_cast<int64_t>(kLargestBlock) && rows <= static_cast<int64_t>(kLargestBlock) &&
              !trueColourCmp && g.pixelOffset >= 0 && (g.compression == 0 || g.compression == 1);
    return p;
}

// Whether a plain picture of `length` bytes must decode: `shown`, and its colour table there.
bool ShownWhole(const Picture& p, size_t length) {
    const size_t headerBytes = p.kind == PICTURE_AMP ? 54 : 32;
    if (!p.shown || length < headerBytes) return false;
    if (p.g.bitDepth != 8) return true;
    return p.g.paletteEntries >= 0 && int64_t{p.g.paletteOffset} + 4 * int64_t{p.g.paletteEntries} <= static_cast<int64_t>(length);
}

struct Progress {
    int32_t calls = 0;
    int32_t abortAt = -1;
    int32_t denom = -1;
};

int32_t WINAPI OnProgress(int32_t num, int32_t denom, LONG_PTR userData) {
    auto* p = reinterpret_cast<Progress*>(userData);
    FUZZ_CHECK(num == p->calls, "progress counts rows one by one from 0");
    if (p->calls == 0) p->denom = denom;
    FUZZ_CHECK(denom == p->denom && num <= denom, "progress has one denominator");
    return p->calls++ == p->abortAt ? 1 : 0;
}

void CheckPictureInfo(const uint8_t* record, const Picture& p) {
    FUZZ_CHECK(ReadLeS32(record + kPictureInfoLeftOffset) == 0 && ReadLeS32(record + kPictureInfoTopOffset) == 0, "left and top are 0");
    FUZZ_CHECK(ReadLeS32(record + kPictureInfoWidthOffset) == p.g.width && ReadLeS32(record + kPictureInfoHeightOffset) == p.g.height, "width and height are the header's");
    FUZZ_CHECK(ReadLeS16(record + kPictureInfoXDensityOffset) == 1 && ReadLeS16(record + kPictureInfoYDensityOffset) == 1, "densities are 1");
    FUZZ_CHECK(ReadLeS16(record + kPictureInfoColorDepthOffset) == p.g.bitDepth, "colorDepth is the stored depth");
    FUZZ_CHECK(ReadLeS32(record + kPictureInfoTextOffset) == 0, "infoText is 0");
}

struct Decoded {
    int32_t result;
    Bytes info, bits;
};

// One GetPicture, with everything a host checks afterwards.
Decoded Decode(const char* source, int32_t offsetOrLength, uint32_t flags, const Picture& p, int32_t abortAt,
               const ArmedFault& fault) {
    const PictExports& x = Exports();
    HLOCAL info = Sentinel(), bits = Sentinel();
    Progress progress;
    progress.abortAt = abortAt;
    const int32_t result = x.getPicture(source, offsetOrLength, flags, &info, &bits, OnProgress,
                                        reinterpret_cast<LONG_PTR>(&progress));
    DisarmFaults();
    FUZZ_CHECK(IsPictureCode(result), "GetPicture returns one of its codes");
    Decoded d{result, {}, {}};
    if (result != RESULT_OK) {
        FUZZ_CHECK(info == Sentinel() && bits == Sentinel(), "a failed GetPicture leaves both handles unwritten");
        if (!fault.armed && progress.calls > abortAt && abortAt >= 0) FUZZ_CHECK(result == RESULT_ABORTED, "a stop is RESULT_ABORTED");
        return d;
    }
    FUZZ_CHECK(p.recognized, "only a recognized picture decodes");
    d.info = TakeBlock(info);
    d.bits = TakeBlock(bits);
    FUZZ_CHECK(d.info.size() >= kBitmapHeaderSize, "the info block holds a header");
    const uint8_t* h = d.info.data();
    FUZZ_CHECK(ReadLe32(h + kBitmapSizeOffset) == kBitmapHeaderSize && ReadLeS32(h + kBitmapWidthOffset) == p.g.width &&
                   ReadLeS32(h + kBitmapHeightOffset) == p.g.height, "the header gives the size");
    FUZZ_CHECK(ReadLeS16(h + kBitmapPlanesOffset) == 1 && ReadLeS32(h + kBitmapCompressionOffset) == 0, "one plane, uncompressed");
    const int32_t bitCount = ReadLeS16(h + kBitmapBitCountOffset);
    FUZZ_CHECK(bitCount == (p.g.bitDepth == 8 ? 8 : 24), "depth 8 stays 8, 16 and 24 become 24");
    const int64_t stride = (int64_t{p.g.width} * (bitCount / 8) + 3) / 4 * 4;
    FUZZ_CHECK(static_cast<int64_t>(d.bits.size()) >= stride * p.g.height, "the bits block holds every row");
    if (bitCount == 24) FUZZ_CHECK(d.info.size() == kBitmapHeaderSize, "a 24-bit bitmap has no colour table");
    if (bitCount == 8) {
        const auto entries = (d.info.size() - kBitmapHeaderSize) / 4;
        const uint32_t clrUsed = ReadLe32(h + kBitmapClrUsedOffset);
        FUZZ_CHECK((d.info.size() - kBitmapHeaderSize) % 4 == 0, "the colour table is whole entries");
        // biClrUsed 0 stands for 256 entries: the block must hold at least those (an AMP may
        // carry a longer table, which is copied whole).
        FUZZ_CHECK(clrUsed == entries || (clrUsed == 0 && entries >= 256), "biClrUsed and the colour table agree");
    }
    FUZZ_CHECK(progress.calls == p.g.height + 1, "a decoded picture reports every row and the end");
    FUZZ_CHECK(abortAt < 0 || abortAt >= progress.calls, "a picture whose progress said stop is not handed over");
    return d;
}

}  // namespace

// Input: flag bits, then the image.
int GetPictureInfoMemoryTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t flagBits = in.Byte();
    const Bytes image = HostImage(in.Rest(), in.RestSize(), kHostHeadLength);
    const PictExports& x = Exports();
    const Picture p = Examine(image.data());

    const Held before = HeldNow();
    FUZZ_CHECK(x.isSupported(nullptr, reinterpret_cast<DWORD_PTR>(image.data())) == (p.recognized ? 1 : 0),
               "IsSupported answers as the recognizer does");
    uint8_t record[64];
    std::memset(record, 0xA5, sizeof record);
    const uint32_t flags = INPUT_MEMORY | (uint32_t{flagBits} << 3);
    const int32_t result = x.getPictureInfo(reinterpret_cast<const char*>(image.data()),
                                            static_cast<int32_t>(in.RestSize()), flags, record);
    FUZZ_CHECK(IsPictureInfoCode(result), "GetPictureInfo returns one of its codes");
    FUZZ_CHECK(result == (p.recognized ? RESULT_OK : RESULT_UNKNOWN_FORMAT), "memory input: recognized is listed, else 2");
    for (size_t i = result == RESULT_OK ? kPictureInfoSize : 0; i < sizeof record; ++i) {
        FUZZ_CHECK(record[i] == 0xA5, "GetPictureInfo writes its 26 bytes on success only");
    }
    if (result == RESULT_OK) CheckPictureInfo(record, p);
    HLOCAL info = Sentinel(), bits = Sentinel();
    FUZZ_CHECK(x.getPreview(reinterpret_cast<const char*>(image.data()), 0, flags, &info, &bits, nullptr, 0) ==
                   RESULT_NOT_IMPLEMENTED && info == Sentinel() && bits == Sentinel(),
               "GetPreview returns -1 and writes nothing");
    FUZZ_CHECK(HeldNow() == before, "GetPictureInfo (memory) releases everything");
    return 0;
}

// Input: flag bits, two fault bytes, the progress call that stops (0xFF: none), then the image.
// Past the image's length nothing may be read but the recognizer's reach.
int GetPictureMemoryTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t flagBits = in.Byte();
    const uint8_t faultKind = in.Byte(), faultNth = in.Byte();
    const uint8_t stopAt = in.Byte();
    const size_t length = in.RestSize();
    Bytes image = HostImage(in.Rest(), length, kHostHeadLength);
    const Picture p = Examine(image.data());
    if (!p.decodable) return 0;

    const Held before = HeldNow();
    const uint32_t flags = INPUT_MEMORY | (uint32_t{flagBits} << 3);
    const size_t readable = length > kRecognitionReach ? length : kRecognitionReach;
    Poison(image.data() + readable, image.data() + image.size());
    const ArmedFault fault = ArmFault(faultKind, faultNth);
    const Decoded d = Decode(reinterpret_cast<const char*>(image.data()), static_cast<int32_t>(length), flags, p,
                             stopAt == 0xFF ? -1 : stopAt, fault);
    Unpoison(image.data() + readable, image.data() + image.size());
    if (!p.recognized) FUZZ_CHECK(d.result == RESULT_UNKNOWN_FORMAT, "an unrecognized image gives 2");
    if (p.unallocatable && length >= kSzddHeaderSize && !fault.armed)
        FUZZ_CHECK(d.result == RESULT_NO_MEMORY, "expanded content no 32-bit process is given is no memory");
    if (ShownWhole(p, length)) FUZZ_CHECK(d.result != RESULT_UNKNOWN_FORMAT, "a picture whose data ends early still shows");
    FUZZ_CHECK(HeldNow() == before, "GetPicture (memory) releases everything but the two blocks");
    return 0;
}

// Input: the offset (2 bytes; a flag bit makes it negative), flag bits, two fault bytes, the
// stopping progress call, then the file. The file branch must agree with the memory branch on
// the file's tail, and never change the file.
int PictureFileTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint16_t offsetValue = in.Le16();
    const uint8_t flagBits = in.Byte();
    const uint8_t faultKind = in.Byte(), faultNth = in.Byte();
    const uint8_t stopAt = in.Byte();
    const Bytes file(in.Rest(), in.Rest() + in.RestSize());
    const int32_t offset = (flagBits & 0x80) != 0 ? -static_cast<int32_t>(offsetValue % 64)
                                                  : static_cast<int32_t>(offsetValue % (file.size() + 8));
    const std::string path = ScratchFile("picture.bin");
    WriteFile(path, file.data(), file.size());
    const PictExports& x = Exports();
    const size_t from = offset < 0 ? 0 : static_cast<size_t>(offset);
    const size_t tailLength = from < file.size() ? file.size() - from : 0;
    const Bytes tail = HostImage(file.data() + (from < file.size() ? from : file.size()), tailLength, kHostHeadLength);
    const Picture p = Examine(tail.data());
    if (!p.decodable) return 0;

    const Held before = HeldNow();
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FUZZ_CHECK(handle != INVALID_HANDLE_VALUE, "the scratch file opens");
    RecognizedPicture found;
    const bool whole = RecognizePicture(file.data(), static_cast<uint32_t>(file.size() < kHostHeadLength ? file.size() : kHostHeadLength), &found) == 1;
    FUZZ_CHECK(x.isSupported(nullptr, reinterpret_cast<DWORD_PTR>(handle)) == (whole ? 1 : 0),
               "IsSupported on a handle answers as the recognizer does");
    CloseHandle(handle);

    const uint32_t flags = INPUT_FILE | ((uint32_t{flagBits} & 0x7Fu) << 3);
    uint8_t record[64];
    std::memset(record, 0xA5, sizeof record);
    const bool faultInInfo = (faultKind & 0x40) != 0;
    ArmedFault fault = faultInInfo ? ArmFault(faultKind, faultNth) : ArmedFault{};
    const int32_t infoResult = x.getPictureInfo(path.c_str(), offset, flags, record);
    DisarmFaults();
    FUZZ_CHECK(IsPictureInfoCode(infoResult), "GetPictureInfo returns one of its codes");
    for (size_t i = infoResult == RESULT_OK ? kPictureInfoSize : 0; i < sizeof record; ++i) {
        FUZZ_CHECK(record[i] == 0xA5, "GetPictureInfo writes its 26 bytes on success only");
    }
    if (infoResult == RESULT_OK) {
        FUZZ_CHECK(p.recognized, "only a recognized picture is described");
        CheckPictureInfo(record, p);
    }
    // A negative offset names no place in the file: refusing it is the plug-in's choice.
    if (!fault.armed && tailLength >= kHostHeadLength && offset >= 0) {
        FUZZ_CHECK(infoResult == (p.recognized ? RESULT_OK : RESULT_UNKNOWN_FORMAT), "a file's picture is described");
    }
    FUZZ_CHECK(HeldNow() == before, "GetPictureInfo (file) releases everything");

    fault = faultInInfo ? ArmedFault{} : ArmFault(faultKind, faultNth);
    const int32_t stop = stopAt == 0xFF ? -1 : stopAt;
    const Decoded fromFile = Decode(path.c_str(), offset, flags, p, stop, fault);
    FUZZ_CHECK(HeldNow() == before, "GetPicture (file) releases everything but the two blocks");

    if (!fault.armed) {
        const Decoded fromMemory = Decode(reinterpret_cast<const char*>(tail.data()), static_cast<int32_t>(tailLength),
                                          INPUT_MEMORY, p, stop, ArmedFault{});
        if (tailLength >= kHostHeadLength && offset >= 0) FUZZ_CHECK(fromFile.result == fromMemory.result, "file and memory input agree");
        if (offset >= 0 && ShownWhole(p, tailLength))
            FUZZ_CHECK(fromFile.result != RESULT_UNKNOWN_FORMAT, "a picture whose data ends early still shows");
        if (fromFile.result == RESULT_OK && fromMemory.result == RESULT_OK) {
            FUZZ_CHECK(fromFile.info == fromMemory.info && fromFile.bits == fromMemory.bits,
                       "file and memory input decode the same bitmap");
        }
        FUZZ_CHECK(HeldNow() == before, "GetPicture (memory) releases everything but the two blocks");
    }
    FUZZ_CHECK(ReadFile(path) == file, "the picture file is never changed");
    return 0;
}

}  // namespace fuzzharness
