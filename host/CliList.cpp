// list: the entries of an archive, their sizes and positions, as unzip -l shows them, or JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
#include "CoreAccess.h"
#include "EntryCheck.h"
#include "TextOutput.h"

namespace cli {
namespace {

struct ListOptions {
    std::string archive;
    bool json = false;
};

int List(const host::PluginSet& plugins, const ListOptions& options) {
    std::string format, error;
    if (!ArchiveHead(plugins, options.archive, format)) return kExitFailed;
    host::ArchiveData archive;
    if (!archive.Open(options.archive, error)) {
        Fail(options.archive, error);
        return kExitFailed;
    }
    std::vector<host::ArchiveEntryInfo> entries;
    const int32_t code = plugins.ListArchive(archive, entries);
    if (code != RESULT_OK) {
        Fail(options.archive, host::DescribeResult(code));
        return kExitFailed;
    }
    uint64_t total = 0;
    for (const auto& e : entries) total += e.size;
    const std::string shown = Shown(options.archive);
    if (options.json) {
        std::printf("{\"archive\": %s, \"format\": %s, \"entries\": [", JsonPath(shown).c_str(),
                    JsonPath(format).c_str());
        for (size_t i = 0; i < entries.size(); ++i)
            std::printf("%s\n  {\"name\": %s, \"size\": %u, \"position\": %u}", i == 0 ? "" : ",",
                        JsonName(entries[i].name).c_str(), entries[i].size, entries[i].position);
        std::printf("%s], \"total\": %llu}\n", entries.empty() ? "" : "\n", static_cast<unsigned long long>(total));
        return kExitOk;
    }
    std::printf("Archive:  %s  (%s)\n", Printable(shown).c_str(), format.c_str());
    std::printf("   Length  Position  Name\n---------  --------  ----------------\n");
    for (const auto& e : entries) std::printf("%9u  %8u  %s\n", e.size, e.position, Printable(e.name).c_str());
    std::printf("---------            ----------------\n%9llu            %zu %s\n", static_cast<unsigned long long>(total),
                entries.size(), entries.size() == 1 ? "file" : "files");
    return kExitOk;
}

}  // namespace

Command AddListCommand(CLI::App& app) {
    auto options = std::make_shared<ListOptions>();
    Command command;
    command.parser = app.add_subcommand("list", "list the entries of an archive: size, position, name");
    command.parser
        ->add_option("ARCHIVE", options->archive, "a CLA or CPA archive, plain or in an SZDD container (- for standard input)")
        ->required();
    command.parser->add_flag("--json", options->json, "print the listing as JSON");
    command.run = [options](const vel_plugins* plugins) {
        return TakeStandardInputs(options->archive) ? List(core::PluginSetOf(plugins), *options) : kExitFailed;
    };
    return command;
}

}  // namespace cli
