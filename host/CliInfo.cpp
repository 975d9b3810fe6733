// info: which plug-in takes each file and what it holds, as lines or as a JSON array.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliPictureJobs.h"
#include "CliSupport.h"
#include "CoreAccess.h"
#include "EntryCheck.h"
#include "PictureCheck.h"
#include "TextOutput.h"

namespace cli {
namespace {

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
};

int Info(const host::PluginSet& plugins, const InfoOptions& options) {
    int exit = kExitOk;
    std::vector<std::string> records;
    for (const std::string& path : options.files) {
        host::Bytes head;
        std::string error;
        auto failed = [&](const std::string& why) {
            Fail(path, why);
            records.push_back("{\"file\": " + JsonPath(Shown(path)) + ", \"error\": " + JsonPath(why) + "}");
            exit = kExitFailed;
        };
        if (!ReadHead(path, head, error)) {
            failed(error);
            continue;
        }
        const std::string format = FormatOf(path, head);
        const std::string file = JsonPath(Shown(path));
        switch (plugins.Identify(head.data(), head.size())) {
            case host::PluginKind::Archive: {
                host::ArchiveData archive;
                std::vector<host::ArchiveEntryInfo> entries;
                int32_t code = RESULT_READ_ERROR;
                if (!archive.Open(path, error)) {
                    failed(error);
                    break;
                }
                if ((code = plugins.ListArchive(archive, entries)) != RESULT_OK) {
                    failed(host::DescribeResult(code));
                    break;
                }
                size_t cut = 0;
                for (const auto& e : entries) {
                    host::EntryExtent extent;
                    if (archive.Locate(e.position, e.size, extent) && !extent.Whole()) ++cut;
                }
                std::string note;
                if (cut > 0) note = ", " + std::to_string(cut) + (cut == 1 ? " entry" : " entries") + " cut short";
                if (!options.json)
                    std::printf("%s: %s, %zu %s%s (archplug)\n", Printable(Shown(path)).c_str(), format.c_str(), entries.size(),
                                entries.size() == 1 ? "entry" : "entries", note.c_str());
                records.push_back("{\"file\": " + file + ", \"plugin\": \"archplug\", \"format\": " + JsonPath(format) +
                                  ", \"entries\": " + std::to_string(entries.size()) +
                                  ", \"cut_short\": " + std::to_string(cut) + "}");
                if (cut > 0) exit = kExitFailed;
                break;
            }
            case host::PluginKind::Picture: {
                host::PictureDescription d;
                const int32_t code = plugins.DescribePicture(path, d);
                const host::PictureData data = MeasurePictureFile(path);
                if (code != RESULT_OK) {
                    const std::string shortfall = data.Shortfall();
                    failed((shortfall.empty() ? "" : shortfall + ": ") + host::DescribeResult(code));
                    break;
                }
                const std::string shortfall = data.Shortfall();
                if (!options.json)
                    std::printf("%s: %s, %d x %d, %d-bit%s (pictplug)\n", Printable(Shown(path)).c_str(), format.c_str(), d.width,
                                d.height, d.colorDepth, shortfall.empty() ? "" : ("; " + shortfall).c_str());
                records.push_back("{\"file\": " + file + ", \"plugin\": \"pictplug\", \"format\": " + JsonPath(format) +
                                  ", \"width\": " + std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) +
                                  ", \"depth\": " + std::to_string(d.colorDepth) +
                                  (shortfall.empty() ? "" : ", \"data_missing\": " + JsonPath(shortfall)) + "}");
                if (!shortfall.empty()) exit = kExitFailed;
                break;
            }
            case host::PluginKind::None:
                failed(WhyNotOurs(path, head));
                break;
        }
    }
    if (options.json) {
        std::printf("[");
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
    command.run = [options](const vel_plugins* plugins) {
        return TakeStandardInputs(options->files) ? Info(core::PluginSetOf(plugins), *options) : kExitFailed;
    };
    return command;
}

}  // namespace cli
