// The commands of the velmorin tool, as a table: each command's file adds it to the parser with
// its options and gives the function that runs it once the command line is parsed. Each run
// returns the process's exit code and prints its own one-line messages ("velmorin: FILE: what
// went wrong") on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "velmorin.h"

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
// The biggest picture decoded for a thumbnail by default, in pixels.
constexpr int64_t kThumbnailPixelLimit = int64_t{32} << 20;

// The help texts of options that several commands share.
std::string JobsHelp();
extern const char* const kPixelsHelp;

// One command: its parser, and its run. `plugins` is null for a command that needs none.
struct Command {
    CLI::App* parser = nullptr;
    bool usesPlugins = true;
    std::function<int(const vel_plugins* plugins)> run;
};
using AddCommandFn = Command (*)(CLI::App& app);

Command AddInfoCommand(CLI::App& app);
Command AddListCommand(CLI::App& app);
Command AddExtractCommand(CLI::App& app);
Command AddConvertCommand(CLI::App& app);
// Reads every entry and decodes every picture, as unzip -t: a line per problem and a tally.
Command AddTestCommand(CLI::App& app);
Command AddPackCommand(CLI::App& app);
Command AddEncodeCommand(CLI::App& app);
// Writes a small sample set of every format and depth into a folder.
Command AddSamplesCommand(CLI::App& app);
// One picture (or the first picture of an archive) shrunk to fit a square, as a PNG; what a
// file manager's thumbnailer calls.
Command AddThumbnailCommand(CLI::App& app);

}  // namespace cli
