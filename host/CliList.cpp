// list: the entries of an archive, their sizes and positions, as unzip -l shows them, or JSON;
// the host core lists them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
#include "FileOperands.h"
#include "EntryNames.h"
#include "TextOutput.h"
#include "velmorin.h"

namespace cli {
namespace {

struct ListOptions {
    std::string archive;
    bool json = false;
};

// The listing through the host core; the front end only lays it out.
int List(const vel_plugins* plugins, const ListOptions& options) {
    const std::string& path = options.archive;
    vel_info info;
    size_t count = 0;
    // The handle decides: when it is null the command ends here, before info or count is used.
    const ArchiveHandle file = OpenArchive(plugins, path, info, count);
    if (!file) return kExitFailed;
    std::vector<vel_entry> entries(count);
    // Kept in 64 bits because the sizes are 32-bit and their sum may not fit: two entries of
    // 3,000,000,000 bytes make 6,000,000,000, which 32 bits would wrap to 1,705,032,704.
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        vel_entry_at(file.get(), i, &entries[i], nullptr);
        total += entries[i].size;
    }
    const std::string shown = Shown(path);
    size_t cut = 0;
    // Counted before anything is printed, since both the exit code and the JSON trailer need the
    // number.
    for (const vel_entry& x : entries) cut += x.whole ? 0 : 1;
    // Like info, the listing says what the archive does not hold and ends in failure for it.
    const std::string missing = info.shortfall;
    const int exit = cut == 0 && missing.empty() ? kExitOk : kExitFailed;
    // Both layouts call this last, so the listing is complete before the messages come. The two
    // causes are separate, and an archive with both gets two messages.
    auto sayWhatIsMissing = [&] {
        if (cut > 0) Fail(path, std::to_string(cut) + (cut == 1 ? " entry" : " entries") + " cut short");
        if (!missing.empty()) Fail(path, missing);
    };
    if (options.json) {
        std::printf("{\"archive\": %s, \"format\": %s, \"entries\": [", JsonPath(shown).c_str(), JsonPath(info.format).c_str());
        for (size_t i = 0; i < count; ++i) {
            const vel_entry& x = entries[i];
            std::printf("%s\n  {\"name\": %s, \"size\": %u, \"position\": %u", i == 0 ? "" : ",", JsonName(x.name).c_str(),
                        x.size, x.position);
            // These two members appear only on an entry that is cut short, so their absence means
            // the entry is whole.
            if (!x.whole) std::printf(", \"cut_short\": true, \"present\": %llu", static_cast<unsigned long long>(x.present));
            std::printf("}");
        }
        // Here "cut_short" is the number of such entries, while inside an entry it is a plain
        // true. The count is written even when it is 0; "data_missing" appears only when there is
        // something to say.
        std::printf("%s], \"total\": %llu, \"cut_short\": %zu%s}\n", count == 0 ? "" : "\n",
                    static_cast<unsigned long long>(total), cut,
                    missing.empty() ? "" : (", \"data_missing\": " + JsonPath(missing)).c_str());
        sayWhatIsMissing();
        return exit;
    }
    std::printf("Archive:  %s  (%s)\n", Printable(shown).c_str(), info.format);
    std::printf("   Length  Position  Name\n---------  --------  ----------------\n");
    for (const vel_entry& x : entries) {
        // The widths 9 and 8 match the dashes of the heading above, so change them together. A
        // longer number is not cut; it pushes the rest of its row to the right.
        std::printf("%9u  %8u  %s", x.size, x.position, Printable(EntryNameText(x.name)).c_str());
        if (!x.whole) std::printf("  (cut short: %llu bytes there)", static_cast<unsigned long long>(x.present));
        std::printf("\n");
    }
    // The 12 spaces stand for the skipped Position column, 8 wide with 2 spaces on each side, so
    // the total falls under Length and the file count under Name.
    std::printf("---------            ----------------\n%9llu            %zu %s\n", static_cast<unsigned long long>(total),
                count, count == 1 ? "file" : "files");
    sayWhatIsMissing();
    return exit;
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
    // The same options object is filled by the parser and read here; the shared pointer in the
    // capture keeps it alive until the command runs.
    command.run = [options](const vel_plugins* plugins) {
        return RunOnFile(options->archive, "list", [&] { return List(plugins, *options); });
    };
    return command;
}

}  // namespace cli
