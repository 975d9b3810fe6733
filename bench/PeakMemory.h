// GetPicture's peak memory, measured in a process of its own so that nothing the benchmarks
// hold counts: the child resets the kernel's high-water mark of its resident set, calls
// GetPicture once and reports how far the mark rose. From memory, the child first reads the
// picture in (the host's image, outside the measure); from a file, the plug-in reads it.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Child side (--velmorin_peak_picture=FILE, or =file:FILE for GetPicture from the file): prints
// "peak <bytes> result <code>" and returns 0, or prints a reason and returns 1.
int RunPeakPictureChild(const std::string& picturePath);

struct PeakResult {
    bool ok = false;
    double peakBytes = 0;  // rise of the resident set during the call
    std::string error;
};

// Parent side: runs this program again in child mode on the file.
PeakResult MeasurePicturePeak(const std::string& picturePath, bool fromFile = false);

}  // namespace bench
