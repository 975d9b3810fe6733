// PNG written the same way on every system (the Linux build and velmorin.exe), so that a picture
// converts to the same bytes on both: PngEncoder over zlib, bands on every usable processor.
#include "ImageFiles.h"
#include "PngEncoder.h"

namespace host {

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error) {
    return EncodePng(out, picture, error);
}

bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error, const RowsFn& rows) {
    PngOptions options;
    options.progress = rows;
    return EncodePng(out, picture, error, options);
}

bool WritePng(std::FILE* out, const DibView& dib, std::string& error, const RowsFn& rows) {
    const DibRows converted(dib, 3);
    if (!converted.Valid()) {
        error = "the decoded bitmap has no pixels to write (" + std::to_string(dib.Width()) + " x " +
                std::to_string(dib.Height()) + ")";
        return false;
    }
    PngRows source;
    source.width = converted.Width();
    source.height = converted.Height();
    source.row = [&converted](int32_t y, uint8_t* rgb) { converted.Row(y, rgb); };
    PngOptions options;
    options.progress = rows;
    return EncodePng(out, source, error, options);
}

}  // namespace host
