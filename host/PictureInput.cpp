/*
 * Turns a picture file into RGB pixels on a chosen background. ReadPicture gathers an open file
 * into memory and hands it to DecodePicture, which tells the format from the first bytes, tests
 * the declared size against the limits and passes a Request to that format's reader. The functions
 * in the readers namespace are shared pieces for those readers; StartPicture relies on a size that
 * FitsLimits has already passed. Failures come back as false with a message in error.
 */
#include "PictureInput.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "CoreAccess.h"
#include "PictureReaders.h"
#include "SignedLength.h"

namespace host {

namespace {

const char kReadFormats[] = "PNG, JPEG, GIF, WebP, TIFF, BMP, PNM";

// The magic's length is passed separately because some magics contain a zero byte ("II*\0"), where
// strlen would stop short.
bool StartsWith(const uint8_t* head, size_t length, const char* magic, size_t magicLength) {
    return length >= magicLength && std::memcmp(head, magic, magicLength) == 0;
}

bool IsNetpbmSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decoder's message may run over lines (libtiff's do): the CLI shows one.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // Skipping a space at the start or after another space folds a run such as "\r\n\t" into
        // one. A single trailing space can remain, and is removed after the loop.
        if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

bool ParseColour(const std::string& text, Rgb& colour) {
    if (text == "black") return colour = Rgb{0, 0, 0}, true;
    if (text == "white") return colour = Rgb{255, 255, 255}, true;
    // One leading # is dropped. The digits are then checked one by one, since std::stoul alone
    // would accept a sign, leading white space or a "0x" prefix. A refused text leaves colour as
    // it was.
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const unsigned long v = std::stoul(hex, nullptr, 16);
    // Each cast keeps the low 8 bits of its shift: FF8000 gives 0xFF, 0x80 and 0x00.
    colour = Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

// Every test checks length before it reads, so a short or empty head falls through to Unknown.
PictureFormat SniffPicture(const uint8_t* head, size_t length) {
    if (StartsWith(head, length, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::Png;
    if (StartsWith(head, length, "\xFF\xD8\xFF", 3)) return PictureFormat::Jpeg;
    if (StartsWith(head, length, "GIF87a", 6) || StartsWith(head, length, "GIF89a", 6)) return PictureFormat::Gif;
    // RIFF is also the wrapper of other kinds of file, such as WAV, so the type at byte 8 has to
    // match too.
    if (StartsWith(head, length, "RIFF", 4) && length >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return PictureFormat::Webp;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (StartsWith(head, length, "II*\0", 4) || StartsWith(head, length, "MM\0*", 4) ||
        StartsWith(head, length, "II+\0", 4) || StartsWith(head, length, "MM\0+", 4))
        return PictureFormat::Tiff;
    if (StartsWith(head, length, "BM", 2)) return PictureFormat::Bmp;
    // P1-P7, then the white space or comment that ends the magic.
    if (length >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && (IsNetpbmSpace(head[2]) || head[2] == '#'))
        return PictureFormat::Netpbm;
    return PictureFormat::Unknown;
}

const char* FormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png: return "PNG";
        case PictureFormat::Jpeg: return "JPEG";
        case PictureFormat::Gif: return "GIF";
        case PictureFormat::Webp: return "WebP";
        case PictureFormat::Tiff: return "TIFF";
        case PictureFormat::Bmp: return "BMP";
        case PictureFormat::Netpbm: return "PNM";
        case PictureFormat::Unknown: break;
    }
    return "unknown";
}

namespace readers {

// Near the end it copies less than was asked, and pos advances by what was copied: with size 10
// and pos 8, a request for 4 bytes gives 2.
size_t ByteSource::Read(void* out, size_t n) {
    // This must come before the subtraction, which would wrap to a huge count when pos lies past
    // size.
    if (pos >= size) return 0;
    const size_t take = std::min(n, static_cast<size_t>(size - pos));
    std::memcpy(out, data + pos, take);
    pos += take;
    return take;
}

bool FitsLimits(uint64_t width, uint64_t height, const PictureLimits& limits, std::string& error) {
    // A negative maxSide converted directly would become a huge limit; as 0 it refuses every
    // picture.
    const uint64_t side = limits.maxSide > 0 ? uint64_t(limits.maxSide) : 0;
    if (width == 0 || height == 0) {
        // The wording takes signed 64-bit numbers, so a larger value is capped rather than shown
        // as negative.
        const auto shown = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); };
        error = core::NoPixelsWords(shown(width), shown(height));
        return false;
    }
    if (width > side || height > side) {
        error = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
                "; our formats hold at most " + std::to_string(side) + " a side)";
        return false;
    }
    // Both are at most `side` here.
    const std::string words =
        core::PixelLimitWords(static_cast<int64_t>(width), static_cast<int64_t>(height), limits.maxPixels);
    // Empty words mean the pixel count is allowed; anything else becomes the start of the message.
    if (!words.empty()) {
        error = words + "; not decoded (--max-pixels N raises the limit)";
        return false;
    }
    return true;
}

void StartPicture(uint32_t width, uint32_t height, const Rgb& background, RgbPicture& picture) {
    // The narrowing holds because FitsLimits keeps both sides within maxSide, itself an int32_t.
    picture.width = static_cast<int32_t>(width);
    picture.height = static_cast<int32_t>(height);
    const size_t count = size_t{width} * height;
    picture.rgb.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        picture.rgb[i * 3] = background.r;
        picture.rgb[i * 3 + 1] = background.g;
        picture.rgb[i * 3 + 2] = background.b;
    }
}

// Adding 127 before dividing by 255 rounds to the nearest value: c = 200 with a = 128 on
// background 255 gives (25600 + 32385 + 127) / 255 = 227. The same pixel premultiplied holds about
// 100 and also ends at 227. With a = 0 the background comes through exactly.
void Blend(const uint8_t* pixels, size_t count, Channels channels, const Rgb& background, uint8_t* rgb) {
    const unsigned bg[3] = {background.r, background.g, background.b};
    const bool bgra = channels == Channels::Bgra;
    const bool premultiplied = channels == Channels::PremultipliedRgba;
    for (size_t i = 0; i < count; ++i, pixels += 4, rgb += 3) {
        const unsigned a = pixels[3];
        for (size_t k = 0; k < 3; ++k) {
            // For Bgra the index runs backwards, so red (k = 0) is taken from byte 2; the output
            // is in R, G, B order either way.
            const unsigned c = pixels[bgra ? 2 - k : k];
            // A premultiplied colour is c * a / 255 already (and never above a, when the file is sound).
            const unsigned v = premultiplied ? (c * 255 + bg[k] * (255 - a) + 127) / 255
                                             : (c * a + bg[k] * (255 - a) + 127) / 255;
            // A premultiplied colour above its alpha can pass 255: 200 with a = 128 on background
            // 255 comes to 327, which the cast alone would wrap to 71.
            rgb[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

}  // namespace readers

bool DecodePicture(const uint8_t* data, size_t size, const Rgb& background, const PictureLimits& limits,
                   RgbPicture& picture, std::string& error) {
    const PictureFormat format = SniffPicture(data, size);
    if (format == PictureFormat::Unknown) {
        error = std::string("cannot read as a picture (") + kReadFormats + "): " +
                (size == 0 ? "the file is empty" : "not one of these formats");
        return false;
    }
    // A first look at the header's size, before any decoder is started (the system's decoders
    // on Windows may allocate as they open a file); each reader checks again what its decoder reads.
    uint32_t width = 0, height = 0;
    // False from HeaderSize is no refusal: the size is simply not known yet, and the reader goes
    // on. Only a known size outside the limits stops here.
    if (readers::HeaderSize(format, data, size, width, height) && !readers::FitsLimits(width, height, limits, error))
        return false;
    const readers::Request in{data, size, background, limits};
    // Readers fill this local picture, so the caller's picture keeps its contents when decoding
    // fails.
    RgbPicture decoded;
    bool ok = false;
    // Within the limits a picture may still be more than this process can hold.
    try {
        switch (format) {
            case PictureFormat::Netpbm: ok = readers::ReadNetpbm(in, decoded, error); break;
            case PictureFormat::Bmp: ok = readers::ReadBmp(in, decoded, error); break;
#if defined(_WIN32)
            default: ok = readers::ReadWithWic(in, format, decoded, error); break;
#else
            case PictureFormat::Png: ok = readers::ReadPngFile(in, decoded, error); break;
            case PictureFormat::Jpeg: ok = readers::ReadJpeg(in, decoded, error); break;
            case PictureFormat::Gif: ok = readers::ReadGif(in, decoded, error); break;
            case PictureFormat::Webp: ok = readers::ReadWebp(in, decoded, error); break;
            case PictureFormat::Tiff: ok = readers::ReadTiff(in, decoded, error); break;
            case PictureFormat::Unknown: break;
#endif
        }
    } catch (const std::bad_alloc&) {
        error = std::string("cannot decode the ") + FormatName(format) + ": out of memory";
        return false;
    }
    if (!ok) {
        error = OneLine(error);
        // A reader may fail without a message, or with white space that OneLine reduces to
        // nothing; the caller still gets a reason to show.
        if (error.empty()) error = std::string("cannot decode the ") + FormatName(format);
        return false;
    }
    picture = std::move(decoded);
    return true;
}

bool ReadPicture(std::FILE* in, const Rgb& background, int32_t maxSide, uint64_t maxPixels, RgbPicture& picture,
                 std::string& error) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        // Tested before the insert, so bytes never grows past the limit; a file of exactly
        // kLargestSignedLength bytes is still accepted.
        if (bytes.size() + n > kLargestSignedLength) {
            error = "larger than " + std::to_string(kLargestSignedLength) + " bytes; not read";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end of the file and on an error. Without this test, a file cut
    // off by a read error would be decoded as if it were complete.
    if (std::ferror(in)) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return DecodePicture(bytes.data(), bytes.size(), background, PictureLimits{maxSide, maxPixels}, picture, error);
}

}  // namespace host
