// extract: entries of an archive into a folder, or their bytes to standard output, as unzip
// does; never outside the folder, never two entries into one file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
#include "FileOperands.h"
#include "CoreAccess.h"
#include "EntryNames.h"
#include "OutputFiles.h"
#include "TextOutput.h"
#include "velmorin.h"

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

struct Sink {
    std::FILE* stream;
};

int WriteToStream(void* user, const void* bytes, size_t size) {
    auto* sink = static_cast<Sink*>(user);
    return size == 0 || std::fwrite(bytes, 1, size, sink->stream) == size ? 0 : 1;
}

// The archive through the host core: its listing, its entries looked up and matched, each
// one's bytes there or not, and each extracted through GetFile. The front end keeps the
// folder's rules: names, clashes, outputs written whole or not at all.
int Extract(const vel_plugins* plugins, const ExtractOptions& options) {
    const std::string& path = options.archive;
    std::string error;
    vel_info info;
    size_t count = 0;
    const ArchiveHandle file = OpenArchive(plugins, path, info, count);
    if (!file) return kExitFailed;
    int exit = kExitOk;
    // What the directory does not hold cannot be extracted; what it holds still is.
    if (info.shortfall[0] != '\0') {
        Fail(path, info.shortfall);
        exit = kExitFailed;
    }
    vel_error e;
    std::vector<vel_entry> listing(count);
    for (size_t i = 0; i < count; ++i) vel_entry_at(file.get(), i, &listing[i], nullptr);

    std::vector<size_t> selected;
    if (options.names.empty()) {
        for (size_t i = 0; i < count; ++i) selected.push_back(i);
    } else {
        // Plain names are looked up by the plug-in (GetFileInfo, its case rule); patterns are
        // matched against the listing, as unzip does.
        std::set<size_t> taken;
        for (const std::string& name : options.names) {
            if (!IsPattern(name)) {
                size_t index = 0;
                if (vel_find_entry(file.get(), name.c_str(), options.ignoreCase ? 1 : 0, &index, &e) != VEL_OK) {
                    Fail(path, e.message);
                    exit = kExitFailed;
                } else if (taken.insert(index).second) {
                    selected.push_back(index);
                }
                continue;
            }
            bool any = false;
            for (size_t i = 0; i < count; ++i) {
                if (!MatchesName(EntryNameText(listing[i].name), name, options.ignoreCase)) continue;
                any = true;
                if (taken.insert(i).second) selected.push_back(i);
            }
            if (!any) {
                Fail(path + ": " + name, "no entry matches");
                exit = kExitFailed;
            }
        }
    }

    const bool toStdout = options.toStdout || options.folder == "-";
    if (toStdout) BinaryStandardOutput();
    if (!toStdout && !selected.empty() && !MakeFolder(options.folder, error)) {
        Fail(options.folder, error);
        return kExitFailed;
    }
    std::map<std::string, std::string> written;  // the file each entry landed in, and that entry's name
    for (const size_t index : selected) {
        const vel_entry& entry = listing[index];
        const std::string name = EntryNameText(entry.name);
        const std::string label = path + ": " + name;
        if (const std::string why = UnsafeNameReason(name); !toStdout && !why.empty()) {
            Fail(label, "unsafe entry name (" + why + "); not extracted");
            exit = kExitFailed;
            continue;
        }
        if (!entry.whole && !options.partial) {
            Fail(label, core::CutShortWords(entry.present, entry.size) + "; not extracted (--partial writes it with a zero tail)");
            exit = kExitFailed;
            continue;
        }
        // The name the file gets: on Windows "trail." is created as "trail".
        const std::string onDisk = NameOnDisk(name);
        const std::string target = toStdout ? "-" : JoinPath(options.folder, onDisk);
        // Two entries that land in one file: the later one would replace the file just written.
        if (const auto [first, added] = written.emplace(SameFileKey(target), name); !toStdout && !added) {
            Fail(target, first->second == name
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
        Sink sink{toStdout ? stdout : out.Stream()};
        const vel_status got = vel_extract_entry(file.get(), index, VEL_READ_PARTIAL, WriteToStream, &sink, &e);
        if (got != VEL_OK && got != VEL_ERR_OPEN) {
            Fail(label, e.message);
            exit = kExitFailed;
            continue;
        }
        // A failed write leaves nothing under the target's name (the temporary goes with `out`).
        const bool wrote = got == VEL_OK;
        const bool finished = wrote && (toStdout ? std::fflush(stdout) == 0 : out.Commit(error));
        if (!finished) {
            if (!wrote || toStdout) error = std::string("cannot write: ") + std::strerror(errno);
            Fail(toStdout ? std::string("stdout") : target, error);
            exit = kExitFailed;
            continue;
        }
        if (!toStdout && !gGlobal.quiet) std::printf("  extracted: %s (%s)\n", Printable(target).c_str(), Counted(entry.size, "byte", "bytes").c_str());
        if (!entry.whole) {
            Fail(label, core::CutShortWords(entry.present, entry.size) + "; written with " +
                            Counted(entry.size - entry.present, "zero byte", "zero bytes") + " at the end");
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
        return RunOnFile(options->archive, "extract", [&] { return Extract(plugins, *options); });
    };
    return command;
}

}  // namespace cli
