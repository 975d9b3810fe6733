// GIF through giflib (Linux), from memory: the first frame, as a viewer shows it before the
// animation moves on. It is placed on the logical screen (or, where the screen is given as
// 0, on the frame's own extent); what it does not cover and its transparent index show the
// background. Only the records up to the first frame are read, one row at a time, so later
// frames cost nothing. A frame whose rows end early is refused.
#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "PictureReaders.h"

namespace host::readers {

namespace {

int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<ByteSource*>(gif->UserData);
    return static_cast<int>(in->Read(out, length < 0 ? 0 : static_cast<size_t>(length)));
}

struct GifFile {
    GifFileType* gif = nullptr;
    ~GifFile() {
        int ignored = 0;
        if (gif != nullptr) DGifCloseFile(gif, &ignored);
    }
};

bool Fail(const std::string& why, std::string& error) {
    error = "cannot decode the GIF: " + why;
    return false;
}

bool Fail(int code, std::string& error) {
    const char* text = GifErrorString(code);
    return Fail(text != nullptr ? text : "error " + std::to_string(code), error);
}

// The rows of an interlaced frame come in four passes: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
size_t StoredRow(size_t i, size_t height, bool interlaced) {
    if (!interlaced) return i;
    const size_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (size_t pass = 0; pass < 4; ++pass) {
        const size_t rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (i < rows) return starts[pass] + i * steps[pass];
        i -= rows;
    }
    return 0;  // not reached: the passes hold every row
}

}  // namespace

bool ReadGif(const Request& in, RgbPicture& picture, std::string& error) {
    ByteSource input{in.data, in.size};
    int code = 0;
    GifFile file;
    file.gif = DGifOpen(&input, ReadBytes, &code);
    if (file.gif == nullptr) return Fail(code, error);
    GifFileType* gif = file.gif;
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Fail(gif->Error, error);
        if (type == TERMINATE_RECORD_TYPE) return Fail("it holds no picture", error);
        if (type == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return Fail(gif->Error, error);
            GraphicsControlBlock control;
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Fail(gif->Error, error);
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(gif->Error, error);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr) return Fail("it has no colour table", error);
    const auto left = static_cast<uint32_t>(frame.Left), top = static_cast<uint32_t>(frame.Top);
    const auto frameWidth = static_cast<uint32_t>(frame.Width), frameHeight = static_cast<uint32_t>(frame.Height);
    uint32_t width = static_cast<uint32_t>(gif->SWidth), height = static_cast<uint32_t>(gif->SHeight);
    if (width == 0 || height == 0) width = left + frameWidth, height = top + frameHeight;
    if (!FitsLimits(width, height, in.limits, error)) return false;
    // The frame is decoded whole even where it leaves the screen.
    if (uint64_t{frameWidth} * frameHeight > 0 && !FitsLimits(frameWidth, frameHeight, in.limits, error)) return false;
    StartPicture(width, height, in.background, picture);
    if (frameWidth == 0 || frameHeight == 0) return true;  // a frame of no pixels shows the background
    std::vector<GifPixelType> line(frameWidth);
    for (size_t i = 0; i < frameHeight; ++i) {
        if (DGifGetLine(gif, line.data(), static_cast<int>(frameWidth)) == GIF_ERROR) return Fail(gif->Error, error);
        const size_t y = top + StoredRow(i, frameHeight, frame.Interlace);
        if (y >= height) continue;
        for (size_t x = 0; x < frameWidth && left + x < width; ++x) {
            const int index = line[x];
            if (index == transparent) continue;
            uint8_t* out = &picture.rgb[(y * width + left + x) * 3];
            if (index < colours->ColorCount) {
                const GifColorType& c = colours->Colors[index];
                out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
        }
    }
    return true;
}

}  // namespace host::readers
