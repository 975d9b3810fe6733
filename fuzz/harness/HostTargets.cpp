// Targets for the host's own readers of outside files: the picture reader that `velmorin
// encode` uses (host/PictureInput.h), over the decoders of every format it reads.
//
//   picture_input  control byte: bit 0 picks tight limits (64 a side, 4096 pixels: the
//                  refusals) or loose ones (4096 a side, 4 Mpixel); the byte also makes the
//                  background. The rest is the file.
#include <string>

#include "FuzzHarness.h"
#include "FuzzSupport.h"
#include "host/PictureInput.h"  // pictplug has a PictureInput.h of its own

namespace fuzzharness {

int PictureInputTarget(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t control = in.Byte();
    const bool tight = (control & 1) != 0;
    const host::PictureLimits limits{tight ? 64 : 4096, tight ? uint64_t{4096} : uint64_t{4} << 20};
    const host::Rgb background{control, static_cast<uint8_t>(control * 7), static_cast<uint8_t>(~control)};
    host::RgbPicture picture;
    std::string error;
    // The file is the input's tail: libFuzzer's block ends where it ends, so a read past it is seen.
    if (host::DecodePicture(in.Rest(), in.RestSize(), background, limits, picture, error)) {
        FUZZ_CHECK(picture.width > 0 && picture.height > 0, "a decoded picture has pixels");
        FUZZ_CHECK(picture.width <= limits.maxSide && picture.height <= limits.maxSide,
                   "a decoded picture is within the side limit");
        const uint64_t pixels = uint64_t(picture.width) * uint64_t(picture.height);
        FUZZ_CHECK(pixels <= limits.maxPixels, "a decoded picture is within the pixel limit");
        FUZZ_CHECK(picture.rgb.size() == pixels * 3, "a decoded picture has all its rows");
    } else {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos, "a refusal says why, in one line");
        FUZZ_CHECK(picture.width == 0 && picture.height == 0 && picture.rgb.empty(), "a refused picture is left alone");
    }
    return 0;
}

}  // namespace fuzzharness
