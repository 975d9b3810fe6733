// What the readers behind DecodePicture (PictureInput.h) share: the file as a bounded view,
// the caller's limits and background, one check of a header's size against the limits (made
// before any pixel buffer exists), and the blending of alpha onto the background. One reader
// a format, each in its own file; DecodePicture picks one by the file's first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PictureInput.h"

namespace host::readers {

struct Request {
    const uint8_t* data;  // the whole file
    size_t size;
    Rgb background;
    PictureLimits limits;
};

// False with `error` set when a picture of this size is refused. Every reader calls it with
// the size its header gives, before it allocates anything for the pixels.
// The file as a decoder's read callback sees it: every read bounded by the bytes there are.
struct ByteSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t pos = 0;  // may be moved past the end (TIFF seeks there): reads find nothing
    // Copies up to `n` bytes to `out`; how many it copied.
    size_t Read(void* out, size_t n);
};

bool FitsLimits(uint64_t width, uint64_t height, const PictureLimits& limits, std::string& error);
// The size the header of a PNG, JPEG, GIF, WebP or TIFF declares, read without a decoder:
// a first check against the limits before a decoder is started. False when the bytes do not
// say (or say 0): then the decoder's own header is all there is to go by.
bool HeaderSize(PictureFormat format, const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);
// Sizes `picture` for its rows (after FitsLimits), every pixel the background.
void StartPicture(uint32_t width, uint32_t height, const Rgb& background, RgbPicture& picture);

// The order of the channels a decoder hands over, and whether its colour is already
// multiplied by alpha.
enum class Channels { Rgba, Bgra, PremultipliedRgba };
// `count` pixels of 4 bytes onto the background: c * a + background * (255 - a), in 8 bits,
// rounded.
void Blend(const uint8_t* pixels, size_t count, Channels channels, const Rgb& background, uint8_t* rgb);

bool ReadNetpbm(const Request& in, RgbPicture& picture, std::string& error);
bool ReadBmp(const Request& in, RgbPicture& picture, std::string& error);
#if defined(_WIN32)
// PNG, JPEG, GIF, WebP and TIFF through the Windows Imaging Component.
bool ReadWithWic(const Request& in, PictureFormat format, RgbPicture& picture, std::string& error);
#else
bool ReadPngFile(const Request& in, RgbPicture& picture, std::string& error);
bool ReadJpeg(const Request& in, RgbPicture& picture, std::string& error);
bool ReadGif(const Request& in, RgbPicture& picture, std::string& error);
bool ReadWebp(const Request& in, RgbPicture& picture, std::string& error);
bool ReadTiff(const Request& in, RgbPicture& picture, std::string& error);
#endif

}  // namespace host::readers
