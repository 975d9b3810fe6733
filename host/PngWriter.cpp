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

}  // namespace host
