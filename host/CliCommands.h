// The commands of the velmorin tool. Each returns the process's exit code and prints its own
// one-line messages ("velmorin: FILE: what went wrong") on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginSet.h"

namespace cli {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // a file could not be read, written or decoded
constexpr int kExitUsage = 2;       // the command line is wrong
constexpr int kExitNoPlugins = 3;   // the plug-in modules cannot be loaded

// Options every command takes (before or after the command's name).
struct GlobalOptions {
    std::string plugins;  // --plugins DIR
    bool quiet = false;   // -q: errors only
    bool verbose = false; // -v: a line for every file, with details
};
extern GlobalOptions gGlobal;

// The default pixel limit of the commands that decode: 256 Mpixel.
constexpr uint64_t kDefaultMaxPixels = uint64_t{256} << 20;

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
};
struct ListOptions {
    std::string archive;
    bool json = false;
};
struct ExtractOptions {
    std::string archive;
    std::vector<std::string> names;  // names or patterns ('*.AMP'); none: every entry
    std::string folder = ".";        // -d / -C; "-" as -p
    bool toStdout = false;           // -p: the entries' bytes to stdout, one after another
    bool force = false;
    bool ignoreCase = false;
    bool partial = false;            // write entries the archive does not hold whole (zero tail)
};
struct ConvertOptions {
    std::vector<std::string> files;
    std::string output;         // -o: one picture to this file ("-": stdout)
    std::string folder = ".";   // -d / -C
    std::string format;         // png or bmp; "" = from -o's extension, else png
    std::vector<std::string> entries;  // only these entries of an archive (names or patterns)
    int jobs = 0;               // 0: the number of processors
    bool force = false;
    bool partial = false;
    bool perArchive = false;    // an archive's pictures into a folder named after it
    bool keepExtension = false; // NAME.EXT.png rather than NAME.png
    uint64_t maxPixels = kDefaultMaxPixels;
};
struct TestOptions {
    std::vector<std::string> files;
    int jobs = 0;
    uint64_t maxPixels = kDefaultMaxPixels;
};
struct PackOptions {
    std::string output;
    std::vector<std::string> files;  // PATH, or NAME=PATH; folders with -r
    bool szdd = false;
    bool force = false;
    bool recursive = false;
};
struct EncodeOptions {
    std::string input;
    std::string output;
    std::string format;  // amp, cmp, cp2; "" = from the extension
    int depth = 0;       // 0 = 24
    bool compress = false;  // CP2: compressed pixel block
    bool szdd = false;      // CMP, CP2: in an SZDD container
    bool force = false;
    std::string background = "black";  // what transparent pixels are blended onto
    uint64_t maxPixels = kDefaultMaxPixels;
};

struct SamplesOptions {
    std::string folder;
    bool force = false;
};

int Info(const host::PluginSet& plugins, const InfoOptions& options);
int List(const host::PluginSet& plugins, const ListOptions& options);
int Extract(const host::PluginSet& plugins, const ExtractOptions& options);
int Convert(const host::PluginSet& plugins, const ConvertOptions& options);
// Reads every entry and decodes every picture, as unzip -t: a line per problem and a tally.
int Test(const host::PluginSet& plugins, const TestOptions& options);
int Pack(const PackOptions& options);
int Encode(const EncodeOptions& options);
// Writes a small sample set of every format and depth into a folder.
int Samples(const SamplesOptions& options);

// An entry name against a name or a pattern of * (any run) and ? (any one byte), as unzip
// takes them; `ignoreCase` folds A-Z only.
bool MatchesName(const std::string& name, const std::string& pattern, bool ignoreCase);
bool IsPattern(const std::string& text);

}  // namespace cli
