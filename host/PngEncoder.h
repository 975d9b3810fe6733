// PNG output for large pictures: the rows are filtered and compressed in bands on several
// threads, and the bands are joined into the one zlib stream a PNG holds (each band but the
// last ends on a byte boundary with a sync flush, and starts from the 32 KiB before it as its
// dictionary, so the join costs almost nothing in size). Any PNG reader reads the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ImageFiles.h"

namespace host {

struct PngOptions {
    int threads = 0;            // 0: one per processor
    int level = 0;              // zlib level 1-9 where a band searches for matches; 0: the chosen default
    int32_t bandRows = 0;       // rows per band; 0: about 1 MiB of filtered rows (never the threads: the same bytes everywhere)
    // Called on the writing thread after each band is written, with the rows written so far.
    std::function<void(int32_t rowsWritten, int32_t rows)> progress;
};

// A picture's rows as the encoder takes them: each made when a band needs it, so that no
// whole copy of the picture in RGB is ever held.
struct PngRows {
    int32_t width = 0;
    int32_t height = 0;
    // Writes row `y` (0 the top) as width * 3 bytes of red, green, blue. Called from several
    // threads at once, each row once or twice (a band's dictionary reads the rows before it).
    std::function<void(int32_t y, uint8_t* rgb)> row;
};

// Writes the rows as an 8-bit RGB PNG to an open stream. False with `error` set when the
// stream refuses a write or the picture cannot be a PNG.
bool EncodePng(std::FILE* out, const PngRows& rows, std::string& error, const PngOptions& options = {});
bool EncodePng(std::FILE* out, const RgbPicture& picture, std::string& error, const PngOptions& options = {});

}  // namespace host
