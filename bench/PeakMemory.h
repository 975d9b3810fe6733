// GetPicture's peak memory, measured in a process of its own so that nothing the benchmarks
// hold counts: the child reads the picture into memory, resets the kernel's high-water mark of
// its resident set, calls GetPicture once from memory and reports how far the mark rose.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Child side (--velmorin_peak_picture=FILE): prints "peak <bytes> result <code>" and returns 0,
// or prints a reason and returns 1.
int RunPeakPictureChild(const std::string& picturePath);

struct PeakResult {
    bool ok = false;
    double peakBytes = 0;  // rise of the resident set during the call
    std::string error;
};

// Parent side: runs this program again in child mode on the file.
PeakResult MeasurePicturePeak(const std::string& picturePath);

}  // namespace bench
