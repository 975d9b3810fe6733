// extract: entries of an archive into a folder, or their bytes to standard output, as unzip
// does; never outside the folder, never two entries into one file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
#include "CoreAccess.h"
#include "EntryCheck.h"
#include "EntryNames.h"
#include "OutputFiles.h"
#include "TextOutput.h"

namespace cli {
namespace {

struct ExtractOptions {
    std::string archive;
    std::vector<std::string> names;  // names or patterns ('*.AMP'); none: every entry
    std::string folder = ".";        // -d / -C; "-" as -p
    bool toStdout = false;           // -p: the entries' bytes to stdout, one after another
    bool force = false;
    bool ignoreCase = false;
    bool partial = false;            // write entries the archive does not hold whole (zero tail)
};

int Extract(const host::PluginSet& plugins, const ExtractOptions& options) {
    const std::string& path = options.archive;
    std::string format, error;
    if (!ArchiveHead(plugins, path, format)) return kExitFailed;
    host::ArchiveData archive;
    if (!archive.Open(path, error)) {
        Fail(path, error);
        return kExitFailed;
    }
    std::vector<host::ArchiveEntryInfo> listing, selected;
    int exit = kExitOk;
    const int32_t code = plugins.ListArchive(archive, listing);
    if (code != RESULT_OK) {
        Fail(path, host::DescribeResult(code));
        return kExitFailed;
    }
    if (options.names.empty()) {
        selected = listing;
    } else {
        // Plain names are looked up by the plug-in (GetFileInfo, its case rule); patterns are
        // matched against the listing, as unzip does.
        std::set<uint32_t> taken;
        for (const std::string& name : options.names) {
            if (!IsPattern(name)) {
                host::ArchiveEntryInfo entry;
                const int32_t found = plugins.FindEntry(path, name, options.ignoreCase, entry);
                if (found != RESULT_OK) {
                    Fail(path + ": " + name, host::DescribeResult(found));
                    exit = kExitFailed;
                } else if (taken.insert(entry.position).second) {
                    selected.push_back(entry);
                }
                continue;
            }
            bool any = false;
            for (const auto& entry : listing) {
                if (!MatchesName(entry.name, name, options.ignoreCase)) continue;
                any = true;
                if (taken.insert(entry.position).second) selected.push_back(entry);
            }
            if (!any) {
                Fail(path + ": " + name, "no entry matches");
                exit = kExitFailed;
            }
        }
    }

    const bool toStdout = options.toStdout || options.folder == "-";
    if (!toStdout && !selected.empty() && !MakeFolder(options.folder, error)) {
        Fail(options.folder, error);
        return kExitFailed;
    }
    std::map<std::string, std::string> written;  // the file each entry landed in, and that entry's name
    for (const host::ArchiveEntryInfo& entry : selected) {
        const std::string label = path + ": " + entry.name;
        if (const std::string why = UnsafeNameReason(entry.name); !toStdout && !why.empty()) {
            Fail(label, "unsafe entry name (" + why + "); not extracted");
            exit = kExitFailed;
            continue;
        }
        host::EntryExtent extent;
        if (!archive.Locate(entry.position, entry.size, extent)) {
            Fail(label, "the archive does not hold this entry's directory slot; not extracted");
            exit = kExitFailed;
            continue;
        }
        if (!extent.Whole() && !options.partial) {
            Fail(label, CutShort(extent) + "; not extracted (--partial writes it with a zero tail)");
            exit = kExitFailed;
            continue;
        }
        // The name the file gets: on Windows "trail." is created as "trail".
        const std::string onDisk = NameOnDisk(entry.name);
        const std::string target = toStdout ? "-" : JoinPath(options.folder, onDisk);
        // Two entries that land in one file: the later one would replace the file just written.
        if (const auto [first, added] = written.emplace(SameFileKey(target), entry.name); !toStdout && !added) {
            Fail(target, first->second == entry.name
                             ? "a second entry of this name; not extracted"
                             : "the entry \"" + first->second + "\" already landed in this file (Windows drops trailing "
                               "dots and spaces, and does not tell case apart); not extracted");
            exit = kExitFailed;
            continue;
        }
        OutputFile out;
        if (!toStdout && !out.Open(target, options.force, error)) {
            Fail(target, error);
            exit = kExitFailed;
            continue;
        }
        std::FILE* stream = toStdout ? stdout : out.Stream();
        bool wrote = true;
        const int32_t got = plugins.ExtractEntry(archive, entry.position, [&](const uint8_t* bytes, size_t size) {
            wrote = size == 0 || std::fwrite(bytes, 1, size, stream) == size;
        });
        if (got != RESULT_OK) {
            Fail(label, host::DescribeResult(got));
            exit = kExitFailed;
            continue;
        }
        // A failed write leaves nothing under the target's name (the temporary goes with `out`).
        const bool finished = wrote && (toStdout ? std::fflush(stdout) == 0 : out.Commit(error));
        if (!finished) {
            if (!wrote || toStdout) error = std::string("cannot write: ") + std::strerror(errno);
            Fail(toStdout ? std::string("stdout") : target, error);
            exit = kExitFailed;
            continue;
        }
        if (!toStdout && !gGlobal.quiet) std::printf("  extracted: %s (%u bytes)\n", Printable(target).c_str(), entry.size);
        if (!extent.Whole()) {
            Fail(label, CutShort(extent) + "; written with " + std::to_string(extent.size - extent.present) +
                            " zero bytes at the end");
            exit = kExitFailed;
        }
    }
    return exit;
}

}  // namespace

Command AddExtractCommand(CLI::App& app) {
    auto options = std::make_shared<ExtractOptions>();
    Command command;
    CLI::App* cmd = command.parser = app.add_subcommand("extract", "extract entries of an archive into a folder");
    cmd->add_option("ARCHIVE", options->archive, "the archive (- for standard input)")->required();
    cmd->add_option("NAME", options->names, "entries to extract, by name or pattern ('*.AMP'; default: all)");
    auto* folder = cmd->add_option("-d,-C,--directory", options->folder, "folder to write into (default: .)")->type_name("DIR");
    cmd->add_flag("-p,--stdout", options->toStdout, "write the entries' bytes to standard output, one after another")
        ->excludes(folder);
    cmd->add_flag("-f,--force", options->force, "replace files that exist");
    cmd->add_flag("-i,--ignore-case", options->ignoreCase, "match NAME without regard to the case of A-Z");
    cmd->add_flag("--partial", options->partial, "also write entries the archive holds only in part (zero tail)");
    command.run = [options](const vel_plugins* plugins) {
        return TakeStandardInputs(options->archive) ? Extract(core::PluginSetOf(plugins), *options) : kExitFailed;
    };
    return command;
}

}  // namespace cli
