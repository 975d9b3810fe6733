/*
 * Builds small test pictures as byte vectors: PNG, JPEG, GIF, WebP and TIFF through their
 * libraries, BMP and PNM byte by byte. Pixels come from fixed arithmetic, mostly `Sample`, so no
 * randomness enters the seeds. The encoders collect their output in memory, except the TIFF one,
 * which writes a file in `scratch` and reads it back, so that folder must exist.
 * `PictureInputSeeds` runs them one after another and pairs each result with a name; a failure
 * they detect ends the process through `Die`.
 */
#include "PictureInputSeeds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace fuzzseeds {

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "seed writer: %s failed\n", what);
    std::exit(1);
}

// The pattern every seed shows: channel c of pixel (x, y), in 8 bits.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>(x * 37 + y * 11 + c * 85); }

// Alpha grows along the diagonals and wraps in 8 bits: 0 at the top left, 240 where x + y is 4,
// then 300 - 256 = 44 where it is 5. Without `alpha` each pixel is opaque.
Bytes Rgba(uint32_t w, uint32_t h, bool alpha) {
    Bytes b;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            b.insert(b.end(), {Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2),
                               static_cast<uint8_t>(alpha ? (x + y) * 60 : 255)});
    return b;
}

// PNG through libpng's writer: any colour type and depth, plain or Adam7.
void PngWrite(png_structp png, png_bytep data, size_t length) {
    // The io pointer is the vector `Png` gave to `png_set_write_fn`; libpng calls this many times,
    // so it has to append.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered here, but a null flush function would make libpng fall back on its default,
// which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

Bytes Png(uint32_t w, uint32_t h, int colourType, int depth, bool interlaced) {
    Bytes out;
    // With no handlers given and no setjmp, an error inside libpng ends the process instead of
    // returning here.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // A null `png` gives a null `info`, so one check after both calls is enough.
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr) Die("libpng");
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, w, h, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A palette image must have its PLTE before the pixels, so it is set before `png_write_info`.
    // Four colours cover each index 2 bits can hold; index 0 is fully transparent, index 1 half,
    // and the two without a tRNS entry are opaque.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color colours[4] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
        png_byte alphas[2] = {0, 128};
        png_set_PLTE(png, info, colours, 4);
        png_set_tRNS(png, info, alphas, 2, nullptr);
    }
    png_write_info(png, info);
    const size_t channels = png_get_channels(png, info);
    // Bits rounded up to whole bytes: 11 grey pixels of 2 bits are 22 bits, (22 + 7) / 8 = 3
    // bytes.
    const size_t rowBytes = (w * channels * static_cast<size_t>(depth) + 7) / 8;
    // All rows are kept at once because Adam7 goes over the image seven times. The vector has its
    // full size from the start, so the pointers taken below stay valid.
    std::vector<Bytes> rows(h, Bytes(rowBytes));
    std::vector<png_bytep> pointers;
    for (uint32_t y = 0; y < h; ++y) {
        // The pattern runs over bytes, not pixels, so one loop serves 2-bit, 8-bit and 16-bit
        // rows.
        for (size_t i = 0; i < rowBytes; ++i) rows[y][i] = Sample(static_cast<uint32_t>(i), y, 0);
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// JPEG through libjpeg's compressor, to memory.
Bytes Jpeg(uint32_t w, uint32_t h, J_COLOR_SPACE space, int components, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);  // exits on an error: a seed writer has nothing to go on with
    jpeg_create_compress(&c);
    // A null buffer and a size of 0 make `jpeg_mem_dest` allocate with malloc and grow the buffer
    // as needed; it is ours to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = space;
    // The defaults depend on `in_color_space`, so that is set first. Quality and progression come
    // after, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    Bytes row(size_t{w} * static_cast<size_t>(components));
    // `jpeg_write_scanlines` advances `next_scanline`, which therefore serves as the row counter.
    while (c.next_scanline < h) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = Sample(static_cast<uint32_t>(i), c.next_scanline, 1);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // `buffer` and `size` hold their final values only once this has flushed the last bytes, so
    // the copy comes after it.
    jpeg_finish_compress(&c);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    // `jpeg_destroy_compress` frees the compressor's own memory but not this buffer.
    std::free(buffer);
    return out;
}

// GIF through giflib's encoder: `frames` frames of index patterns, index 0 transparent.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    // giflib compares this with the length it asked for and takes a different count as a write
    // error.
    return length;
}

Bytes Gif(int w, int h, int frames, bool interlaced) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    // giflib accepts only a power of two as the number of colours in a map.
    GifColorType colours[4] = {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    if (gif == nullptr || map == nullptr) Die("giflib");
    // Graphics control extensions belong to GIF89a, and the version goes out with the screen
    // descriptor, so it is chosen before that call.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, w, h, 2, 0, map) == GIF_ERROR) Die("EGifPutScreenDesc");
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_BACKGROUND;
    // In hundredths of a second, so each frame shows for 0.1 s.
    control.DelayTime = 10;
    control.TransparentColor = 0;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int f = 0; f < frames; ++f) {
        // A graphics control extension applies only to the image that follows it, so each frame
        // gets its own.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        if (EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr) == GIF_ERROR) Die("EGifPutImageDesc");
        // `y` counts rows in stored order, as giflib does not reorder them. With `interlaced` a
        // reader puts stored row 1 at picture row 8, so the pattern comes out shuffled.
        for (int y = 0; y < h; ++y) {
            // The remainder keeps indexes inside the four-colour map, and `f` shifts the pattern:
            // the top left pixel is index 0, transparent, in frame 0 and index 1 in frame 1.
            for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + f) % 4);
            if (EGifPutLine(gif, line.data(), w) == GIF_ERROR) Die("EGifPutLine");
        }
    }
    // Writes the trailer into `out` and frees `gif`, so `out` is complete only from here on.
    EGifCloseFile(gif, &error);
    // The screen descriptor took its own copy of the map, so this one is freed separately.
    GifFreeMapObject(map);
    return out;
}

// WebP through libwebp's encoders: lossless, lossy, and a two-frame animation.
Bytes Webp(uint32_t w, uint32_t h, bool lossless) {
    // The lossless seed also carries the varying alpha; the lossy one is opaque.
    const Bytes rgba = Rgba(w, h, lossless);
    uint8_t* data = nullptr;
    const int stride = static_cast<int>(w * 4);
    const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), stride, &data)
                                 : WebPEncodeRGBA(rgba.data(), int(w), int(h), stride, 75, &data);
    if (size == 0) Die("libwebp");
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes WebpAnimation(int w, int h) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) Die("libwebpmux");
    // Lossless coding works on ARGB pixels, which is why each picture below sets `use_argb` before
    // its import.
    config.lossless = 1;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
    if (encoder == nullptr) Die("WebPAnimEncoderNew");
    for (int f = 0; f < 2; ++f) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = w;
        picture.height = h;
        picture.use_argb = 1;
        Bytes rgba = Rgba(static_cast<uint32_t>(w), static_cast<uint32_t>(h), true);
        // Adds 90 to the red of the second frame, wrapping in 8 bits (218 becomes 308 - 256 = 52).
        // The encoder can merge equal frames, so they have to differ.
        for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = static_cast<uint8_t>(rgba[i] + f * 90);
        if (!WebPPictureImportRGBA(&picture, rgba.data(), w * 4) ||
            !WebPAnimEncoderAdd(encoder, &picture, f * 100, &config))
            Die("WebPAnimEncoderAdd");
        WebPPictureFree(&picture);
    }
    // A null frame closes the sequence and gives its end: the frames start at 0 and 100 ms, so the
    // last one also lasts 100 ms.
    WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder, &data)) Die("WebPAnimEncoderAssemble");
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

// TIFF through libtiff's writer, by way of a file.
enum class TiffKind { RgbLzw, RgbaDeflate, Palette, CmykPackBits, Grey16 };

Bytes Tiff(const std::string& scratch, uint32_t w, uint32_t h, TiffKind kind) {
    // Each kind uses this same file name, so calls sharing a `scratch` folder must not overlap.
    const std::string path = scratch + "/seed.tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) Die("TIFFOpen");
    // These are the values for `RgbLzw`; the other cases change only what differs, so `Grey16`
    // keeps LZW.
    uint16_t samples = 3, bits = 8, photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_LZW;
    switch (kind) {
        case TiffKind::RgbLzw: break;
        case TiffKind::RgbaDeflate: samples = 4, compression = COMPRESSION_ADOBE_DEFLATE; break;
        case TiffKind::Palette: samples = 1, bits = 4, photometric = PHOTOMETRIC_PALETTE, compression = COMPRESSION_NONE; break;
        case TiffKind::CmykPackBits: samples = 4, photometric = PHOTOMETRIC_SEPARATED, compression = COMPRESSION_PACKBITS; break;
        case TiffKind::Grey16: samples = 1, bits = 16, photometric = PHOTOMETRIC_MINISBLACK; break;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Two rows a strip gives several strips even in tiny pictures: 5 rows make three, the last
    // holding one row.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    // RGB explains three samples, so the fourth needs this tag to count as alpha, here not
    // premultiplied. In CMYK all four are inks.
    if (kind == TiffKind::RgbaDeflate) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint16_t> red(16), green(16), blue(16);
    if (kind == TiffKind::Palette) {
        // TIFF colour maps are 16-bit: 15 * 4369 = 65535, so red climbs the full range while green
        // falls from it. libtiff reads 1 << bits = 16 values from each array.
        for (uint16_t i = 0; i < 16; ++i)
            red[i] = static_cast<uint16_t>(i * 4369), green[i] = static_cast<uint16_t>(65535 - i * 4369),
            blue[i] = static_cast<uint16_t>(i * 1000);
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    // The size follows from the tags set above, so it is asked for only now: 9 pixels of 4 bits
    // are 36 bits, 5 bytes.
    Bytes row(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = Sample(static_cast<uint32_t>(i), y, 2);
        if (TIFFWriteScanline(t, row.data(), y, 0) != 1) Die("TIFFWriteScanline");
    }
    // Closing flushes the last strip and writes the directory; the file cannot be read back before
    // that.
    TIFFClose(t);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The seed writer passes the corpus folder itself as `scratch`, where a leftover file would
    // count as a seed.
    std::filesystem::remove(path);
    return out;
}

// Low byte first, whatever the machine's byte order; bits above the 16th are dropped.
void Le16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Le32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// BMP from its layout (host/BmpReader.cpp): the file header, an info header of `infoSize`
// bytes (masks inside it from 52 bytes on, after it at 40), the table, the rows.
Bytes Bmp(uint32_t infoSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
          const std::vector<uint32_t>& masks, const Bytes& table, const Bytes& rows) {
    Bytes info;
    // A negative height keeps its two's complement bits: -2 becomes FE FF FF FF, which marks rows
    // stored top down.
    Le32(info, infoSize), Le32(info, uint32_t(w)), Le32(info, uint32_t(h)), Le16(info, 1), Le16(info, bits);
    Le32(info, compression), Le32(info, uint32_t(rows.size())), Le32(info, 2835), Le32(info, 2835);
    // Colours used, at 4 bytes an entry: the 16-byte table gives 4, so a reader does not expect
    // 256 entries for 8 bits.
    Le32(info, uint32_t(table.size() / 4)), Le32(info, 0);
    for (uint32_t m : masks) Le32(info, m);
    // Fills a large header with zeros: 40 bytes and four masks are 56, padded to 124. The max
    // keeps masks that follow a 40-byte header, where the size is already 52.
    info.resize(std::max<size_t>(info.size(), infoSize), 0);
    Bytes file = {'B', 'M'};
    // With three masks after a 40-byte header and no table the rows start at 14 + 52 = 66.
    const auto rowsAt = static_cast<uint32_t>(14 + info.size() + table.size());
    Le32(file, rowsAt + uint32_t(rows.size())), Le32(file, 0), Le32(file, rowsAt);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

// Callers pass whole rows with their padding, which is patterned too. A BMP row is a multiple of 4
// bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
Bytes PatternRows(size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i) b[i] = Sample(static_cast<uint32_t>(i), 0, 0);
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Takes `a` by value, so it can be extended and returned without touching the caller's bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The header must end in the one whitespace byte that precedes the raster, and `rasterBytes` must
// match its size: `P4 10 3` packs 10 pixels into 2 bytes, so three rows need 6.
Bytes Netpbm(const std::string& header, size_t rasterBytes) {
    Bytes b = Text(header);
    const Bytes raster = PatternRows(rasterBytes);
    b.insert(b.end(), raster.begin(), raster.end());
    return b;
}

}  // namespace

std::vector<Picture> PictureInputSeeds(const std::string& scratch) {
    // Entries are blue, green, red, 0, so the first is red 10, green 20, blue 30; red, green and
    // blue at 200 follow.
    const Bytes table = {30, 20, 10, 0, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 0};
    // The RLE8 bytes are a run of three 1s, a row end, three literal indexes 2 3 2 with a padding
    // byte, a row end, a move of two to the right, a run of two 3s and the end mark. In RLE4, 5
    // and 0x12 give 1 2 1 2 1. Samples in `pgm-raw-1000` take two bytes, high byte first, because
    // the maximum exceeds 255: 1, 0xF4 is 500.
    return {
        {"png-rgb", Png(7, 5, PNG_COLOR_TYPE_RGB, 8, false)},
        {"png-rgba-16-interlaced", Png(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 16, true)},
        {"png-grey-2bit", Png(11, 3, PNG_COLOR_TYPE_GRAY, 2, false)},
        {"png-grey-alpha", Png(4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true)},
        {"png-palette-trns", Png(6, 6, PNG_COLOR_TYPE_PALETTE, 2, false)},
        {"jpeg-rgb", Jpeg(17, 9, JCS_RGB, 3, false)},
        {"jpeg-grey-progressive", Jpeg(16, 16, JCS_GRAYSCALE, 1, true)},
        {"jpeg-cmyk", Jpeg(8, 8, JCS_CMYK, 4, false)},
        {"gif-two-frames", Gif(7, 5, 2, false)},
        {"gif-interlaced", Gif(10, 17, 1, true)},
        {"webp-lossless-alpha", Webp(9, 7, true)},
        {"webp-lossy", Webp(16, 8, false)},
        {"webp-animated", WebpAnimation(6, 4)},
        {"tiff-rgb-lzw", Tiff(scratch, 7, 5, TiffKind::RgbLzw)},
        {"tiff-rgba-deflate", Tiff(scratch, 5, 5, TiffKind::RgbaDeflate)},
        {"tiff-palette-4bit", Tiff(scratch, 9, 3, TiffKind::Palette)},
        {"tiff-cmyk-packbits", Tiff(scratch, 4, 6, TiffKind::CmykPackBits)},
        {"tiff-grey-16", Tiff(scratch, 6, 4, TiffKind::Grey16)},
        {"bmp-24-bottom-up", Bmp(40, 5, 3, 24, 0, {}, {}, PatternRows(16 * 3))},
        {"bmp-8-top-down", Bmp(40, 6, -2, 8, 0, {}, table, PatternRows(8 * 2))},
        {"bmp-4", Bmp(40, 7, 2, 4, 0, {}, table, PatternRows(4 * 2))},
        {"bmp-1", Bmp(40, 9, 2, 1, 0, {}, Bytes{0, 0, 0, 0, 255, 255, 255, 0}, PatternRows(4 * 2))},
        {"bmp-16-565", Bmp(40, 3, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, PatternRows(8 * 2))},
        {"bmp-32-v5-alpha", Bmp(124, 3, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {},
                                PatternRows(12 * 2))},
        {"bmp-rle8", Bmp(40, 4, 3, 8, 1, {}, table, {3, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1})},
        {"bmp-rle4", Bmp(40, 5, 2, 4, 2, {}, table, {5, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 1})},
        {"pbm-plain", Text("P1\n# a comment\n3 2\n1 0 1\n010\n")},
        {"pbm-raw", Netpbm("P4 10 3\n", 2 * 3)},
        {"pgm-plain-16", Text("P2\n2 2\n65535\n0 1000\n65535 32768\n")},
        {"pgm-raw-1000", Text("P5 3 2 1000\n") + Bytes{0, 0, 0, 1, 1, 0xF4, 3, 0xE8, 0, 200, 2, 0}},
        {"ppm-plain", Text("P3 2 1 255 1 2 3 4 5 6\n")},
        {"ppm-raw-8", Netpbm("P6\n4 3\n255\n", 36)},
        {"ppm-raw-16", Netpbm("P6 2 2 65535\n", 24)},
    };
}

}  // namespace fuzzseeds
