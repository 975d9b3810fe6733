// WebP through libwebp (Linux), from memory: lossy, lossless and with alpha; of an animation
// its first frame on the canvas (libwebpdemux's animation decoder, which composes it as a
// viewer would). The canvas size comes from the header and is checked before either decoder
// allocates.
#include <webp/decode.h>
#include <webp/demux.h>

#include <vector>

#include "PictureReaders.h"

namespace host::readers {

namespace {

// Always returns false, so that a caller can set the message and leave in one statement.
bool Fail(const std::string& why, std::string& error) {
    error = "cannot decode the WebP: " + why;
    return false;
}

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature this decoder does not have";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the data ends early";
        default: return "decoding failed";
    }
}

// Frees the decoder on every way out of FirstFrame. It also owns the canvas, so it has to live
// until Blend has read it.
struct AnimDecoder {
    WebPAnimDecoder* decoder = nullptr;
    ~AnimDecoder() { WebPAnimDecoderDelete(decoder); }
};

bool FirstFrame(const Request& in, RgbPicture& picture, std::string& error) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return Fail("libwebp is of another version", error);
    // Alpha that is not premultiplied, which is what Channels::Rgba tells Blend below; the two
    // must change together.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Only points at the request's bytes, which must stay in place while the decoder is in use.
    const WebPData data{in.data, in.size};
    AnimDecoder anim;
    anim.decoder = WebPAnimDecoderNew(&data, &options);
    if (anim.decoder == nullptr) return Fail("damaged animation", error);
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(anim.decoder, &info)) return Fail("damaged animation", error);
    // Checked again on the animation decoder's own canvas size, because the picture is sized from
    // it and not from the header ReadWebp looked at.
    if (!FitsLimits(info.canvas_width, info.canvas_height, in.limits, error)) return false;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The first call yields the first frame already composed on the full canvas, so no frame
    // offset needs handling here. The timestamp is required by the call but not used.
    if (!WebPAnimDecoderGetNext(anim.decoder, &canvas, &timestamp)) return Fail("damaged first frame", error);
    StartPicture(info.canvas_width, info.canvas_height, in.background, picture);
    Blend(canvas, size_t{info.canvas_width} * info.canvas_height, Channels::Rgba, in.background, picture.rgb.data());
    return true;
}

}  // namespace

// Reads the header first, checks the size against the limits, and only then chooses between the
// animation decoder and the plain one. `picture` is not touched until decoding has succeeded.
bool ReadWebp(const Request& in, RgbPicture& picture, std::string& error) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(in.data, in.size, &features);
    if (status != VP8_STATUS_OK) return Fail(StatusText(status), error);
    if (features.width <= 0 || features.height <= 0) return Fail("no picture", error);
    const auto width = static_cast<uint32_t>(features.width), height = static_cast<uint32_t>(features.height);
    if (!FitsLimits(width, height, in.limits, error)) return false;
    // WebPDecode handles still pictures only, so animations have to branch off before it.
    if (features.has_animation) return FirstFrame(in, picture, error);
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Fail("libwebp is of another version", error);
    config.output.colorspace = MODE_RGBA;
    // libwebp writes straight into `rgba` and allocates no output of its own, so there is no
    // output buffer to free on either path. The vector must outlive the decode, and stride and
    // size must describe it exactly.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = static_cast<int>(width * 4);
    config.output.u.RGBA.size = rgba.size();
    if (const VP8StatusCode decoded = WebPDecode(in.data, in.size, &config); decoded != VP8_STATUS_OK)
        return Fail(StatusText(decoded), error);
    StartPicture(width, height, in.background, picture);
    // Transparent pixels are resolved against the request's background here, as the picture keeps
    // three bytes a pixel and no alpha.
    Blend(rgba.data(), size_t{width} * height, Channels::Rgba, in.background, picture.rgb.data());
    return true;
}

}  // namespace host::readers
