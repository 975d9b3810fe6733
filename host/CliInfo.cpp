// info: which plug-in takes each file and what it holds, as lines or as a JSON array; the host
// core tells it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
#include "FileOperands.h"
#include "TextOutput.h"
#include "velmorin.h"

namespace cli {
namespace {

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
};

// What one file is, through the host core: its identity and, for an archive, its entries and
// how many are cut short. The front end only words it as a line or a JSON record.
int Info(const vel_plugins* plugins, const InfoOptions& options) {
    // It starts as success and is only ever lowered to failure, so one bad file decides the exit
    // code while the files after it are still answered.
    int exit = kExitOk;
    vel_limits limits;
    vel_limits_for_commands(&limits);
    // Filled with or without --json but printed only with it, after the loop. Each file adds
    // exactly one record, failed ones included, so the array follows the order of the files.
    std::vector<std::string> records;
    for (const std::string& path : options.files) {
        // A file that cannot be told is reported twice: as a message through Fail and as a record
        // with an "error" member in place of the plug-in and format.
        auto failed = [&](const std::string& why) {
            Fail(path, why);
            records.push_back("{\"file\": " + JsonPath(Shown(path)) + ", \"error\": " + JsonPath(why) + "}");
            exit = kExitFailed;
        };
        // The tool's own rules for inputs first (regular files only; "-" was saved for us).
        host::Bytes head;
        std::string error;
        // Called for its verdict only: the bytes it puts in head are not used here, and the core
        // opens the path again by itself.
        if (!ReadHead(path, head, error)) {
            failed(error);
            continue;
        }
        vel_error e;
        // The handle closes itself at the end of the iteration, so the continue statements below
        // need no vel_close of their own.
        const std::unique_ptr<vel_file, decltype(&vel_close)> file(vel_open_path(plugins, path.c_str(), &limits, &e),
                                                                   vel_close);
        vel_info info;
        if (!file || vel_identify(file.get(), &info, &e) != VEL_OK) {
            failed(e.message);
            continue;
        }
        const std::string shown = Printable(Shown(path)), json = JsonPath(Shown(path));
        // An empty shortfall means nothing is missing; every test below relies on that.
        const std::string shortfall = info.shortfall;
        if (info.kind == VEL_KIND_ARCHIVE) {
            const uint32_t cut = info.cut_entries;
            std::string note;
            // One cut entry gives ", 1 entry cut short" and three give ", 3 entries cut short"; a
            // shortfall follows after "; ", so both can stand on one line.
            if (cut > 0) note = ", " + std::to_string(cut) + (cut == 1 ? " entry" : " entries") + " cut short";
            if (!shortfall.empty()) note += "; " + shortfall;
            if (!options.json)
                std::printf("%s: %s, %u %s%s (archplug)\n", shown.c_str(), info.format, info.entries,
                            info.entries == 1 ? "entry" : "entries", note.c_str());
            records.push_back("{\"file\": " + json + ", \"plugin\": \"archplug\", \"format\": " + JsonPath(info.format) +
                              ", \"entries\": " + std::to_string(info.entries) + ", \"cut_short\": " + std::to_string(cut) +
                              (shortfall.empty() ? "" : ", \"data_missing\": " + JsonPath(shortfall)) + "}");
            // A damaged archive is still described in full; only the exit code tells a script that
            // data is missing.
            if (cut > 0 || !shortfall.empty()) exit = kExitFailed;
            continue;
        }
        // Whatever was identified and is not an archive is worded as a picture from here on.
        if (!options.json)
            std::printf("%s: %s, %d x %d, %d-bit%s (pictplug)\n", shown.c_str(), info.format, info.width, info.height,
                        info.depth, shortfall.empty() ? "" : ("; " + shortfall).c_str());
        records.push_back("{\"file\": " + json + ", \"plugin\": \"pictplug\", \"format\": " + JsonPath(info.format) +
                          ", \"width\": " + std::to_string(info.width) + ", \"height\": " + std::to_string(info.height) +
                          ", \"depth\": " + std::to_string(info.depth) +
                          (shortfall.empty() ? "" : ", \"data_missing\": " + JsonPath(shortfall)) + "}");
        if (!shortfall.empty()) exit = kExitFailed;
    }
    if (options.json) {
        std::printf("[");
        // The comma goes before each record but the first, so none trails the last; with no
        // records the output is just "[]".
        for (size_t i = 0; i < records.size(); ++i) std::printf("%s\n  %s", i == 0 ? "" : ",", records[i].c_str());
        std::printf("%s]\n", records.empty() ? "" : "\n");
    }
    return exit;
}

}  // namespace

Command AddInfoCommand(CLI::App& app) {
    auto options = std::make_shared<InfoOptions>();
    Command command;
    command.parser = app.add_subcommand("info", "say which plug-in takes each file and what it holds");
    command.parser->add_option("FILE", options->files, "archives or pictures (- for standard input)")->required();
    command.parser->add_flag("--json", options->json, "print the answers as a JSON array");
    // The lambda holds its own reference to the options the parser fills, which keeps them alive
    // after this function returns. Info reads them when it is called, not when the command is set
    // up.
    command.run = [options](const vel_plugins* plugins) {
        return RunOnFiles(options->files, [&] { return Info(plugins, *options); });
    };
    return command;
}

}  // namespace cli
