// The picture files of the Linux side: PNG in (libpng) and out (PngEncoder.h) and BMP out, of
// RGB pictures (StoredPictures.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PluginSet.h"
#include "StoredPictures.h"

namespace host {

// False with `error` set when the file cannot be read as a PNG.
bool ReadPng(const std::string& path, RgbPicture& picture, std::string& error);
// Writes to an open stream (a file or stdout).
bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error);
// The same, telling `rows` (rows written, rows in all) as the rows go out.
using RowsFn = std::function<void(int32_t done, int32_t all)>;
bool WritePng(std::FILE* out, const RgbPicture& picture, std::string& error, const RowsFn& rows);
// The same from a decoded DIB where it lies, its rows converted as the bands take them.
bool WritePng(std::FILE* out, const DibView& dib, std::string& error, const RowsFn& rows);
// A Windows bitmap file of the decoded DIB, as the plug-in delivered it.
bool WriteBmp(std::FILE* out, const Dib& dib, std::string& error);
bool WriteBmp(std::FILE* out, const DibView& dib, std::string& error);

}  // namespace host
