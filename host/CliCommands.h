// The commands of the velmorin tool. Each returns the process's exit code and prints its own
// one-line messages ("velmorin: FILE: what went wrong") on stderr.
#pragma once

#include <string>
#include <vector>

#include "PluginSet.h"

namespace cli {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // a file could not be read, written or decoded
constexpr int kExitUsage = 2;       // the command line is wrong
constexpr int kExitNoPlugins = 3;   // the plug-in modules cannot be loaded

struct InfoOptions {
    std::vector<std::string> files;
};
struct ListOptions {
    std::string archive;
    bool json = false;
};
struct ExtractOptions {
    std::string archive;
    std::vector<std::string> names;  // none: every entry
    std::string folder = ".";        // "-": the one entry to stdout
    bool force = false;
    bool ignoreCase = false;
};
struct ConvertOptions {
    std::vector<std::string> files;
    std::string output;         // -o: one picture to this file ("-": stdout)
    std::string folder = ".";   // -d
    std::string format;         // png or bmp; "" = from -o's extension, else png
    std::vector<std::string> entries;  // only these entries of an archive
    int jobs = 1;
    bool force = false;
    bool quiet = false;
};
struct PackOptions {
    std::string output;
    std::vector<std::string> files;
    bool szdd = false;
    bool force = false;
};
struct EncodeOptions {
    std::string input;
    std::string output;
    std::string format;  // amp, cmp, cp2; "" = from the extension
    int depth = 0;       // 0 = 24
    bool compress = false;  // CP2: compressed pixel block
    bool szdd = false;      // CMP, CP2: in an SZDD container
    bool force = false;
};

struct SamplesOptions {
    std::string folder;
    bool force = false;
};

int Info(const host::PluginSet& plugins, const InfoOptions& options);
int List(const host::PluginSet& plugins, const ListOptions& options);
int Extract(const host::PluginSet& plugins, const ExtractOptions& options);
int Convert(const host::PluginSet& plugins, const ConvertOptions& options);
int Pack(const PackOptions& options);
int Encode(const EncodeOptions& options);
// Writes a small sample set of every format and depth into a folder.
int Samples(const SamplesOptions& options);

// An entry name that is safe to create inside the output folder: one plain component, no
// separators, no drive colon, not "." or "..", no control characters.
bool IsSafeEntryName(const std::string& name);

}  // namespace cli
