// What the benchmark program was asked for on its command line (our own flags, taken out of
// argv before Google Benchmark sees the rest).
#pragma once

#include <cstddef>
#include <string>

namespace bench {

struct Settings {
    size_t payloadBytes = size_t{64} << 20;       // each LZSS / pixel-stream payload
    int pictureSide = 8192;                         // ConvertRows and GetPicture: side x side pixels
    size_t archiveSmallBytes = size_t{1} << 20;    // entry data of the small compressed archive
    size_t archiveLargeBytes = size_t{512} << 20;  // and of the large one
    std::string cacheDir = "bench-cache";           // containers made by mscompress, kept between runs
    std::string peakPicture;                        // child mode: measure GetPicture's peak on this file
    std::string expandFile;                         // child mode "IN:OUT": expand an SZDD file, write it out
    bool smoke = false;                             // tiny payloads, each benchmark once
    std::string groups = "lzss,pixel,plugin";      // which groups of cases to make and register
    bool prepareOnly = false;                       // make the LZSS containers and their list, run nothing
};

const Settings& CurrentSettings();

// Takes the --velmorin_* flags out of argv; false (with a message on stderr) on a bad one.
bool ParseSettings(int* argc, char** argv);

constexpr size_t kMiB = size_t{1} << 20;

}  // namespace bench
