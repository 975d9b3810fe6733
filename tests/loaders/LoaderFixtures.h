// What the loader tests read: the samples of every picture kind and depth as `velmorin samples`
// writes them, each beside the PNG that `velmorin convert` (the native decode) makes of it, and
// the hostile inputs: the core fuzz target's seed corpus, each seed cut short and with bytes
// changed (seeded), and headers that claim more than the limits allow.
// (Kept apart from the Win32 stand-in's names, which clash with GLib's TRUE and FALSE.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loadertests {

using Bytes = std::vector<uint8_t>;

std::string TempPath(const std::string& name);  // in the test's temporary folder
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

struct Sample {
    std::string path;  // the picture
    std::string png;   // its native decode
};

// Written once a run into the test's temporary folder; the archives are left out.
const std::vector<Sample>& Samples();
// The CMP and CP2 samples copied under names that end in .BMP, as they are often kept.
std::vector<Sample> KeptAsBmp();

struct Hostile {
    std::string name;
    Bytes bytes;
};

std::vector<Hostile> HostileInputs();

// A CP2 header of width x height and no pixel data.
Bytes Cp2Header(int32_t width, int32_t height);
// A 5 x 3 CMP picture whose last 7 bytes of pixels are missing: the core decodes it, saying
// "its data ends early (113 of 120 bytes present)".
Bytes CutCmp();
// A CLA archive of one small entry.
Bytes OneEntryArchive();

}  // namespace loadertests
