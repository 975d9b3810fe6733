// pack: files into a CLA or CPA archive (a CLA also in an SZDD container), each under its name
// or one given, never under a name that extraction would refuse.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "CliCommand.h"
#include "CliSupport.h"
#include "FileOperands.h"
#include "EntryNames.h"
#include "OutputFiles.h"
#include "PathText.h"
#include "TextOutput.h"

namespace cli {
namespace {

struct PackOptions {
    std::string output;
    std::vector<std::string> files;  // PATH, or NAME=PATH; folders with -r
    bool szdd = false;
    bool force = false;
    bool recursive = false;
};

// Works in three passes: operands become sources, sources are checked and read into memory, then
// the archive is built and written. Nothing is written before the last pass, so a refusal on the
// way leaves the output untouched.
int Pack(const PackOptions& options) {
    const std::string ext = Extension(options.output);
    // Settled first because the extension also picks the archive flavor: past this check, anything
    // that is not CLA is taken as CPA.
    if (ext != "CLA" && ext != "CPA") {
        Fail(options.output, "the archive name must end in .CLA or .CPA");
        return kExitUsage;
    }
    if (options.szdd && ext != "CLA") {
        Fail(options.output, "only a CLA archive can be stored in an SZDD container");
        return kExitUsage;
    }
    namespace fs = std::filesystem;
    struct Source {
        std::string name, path;
        bool walked;  // found under a folder given with -r
    };
    std::vector<Source> sources;
    for (const std::string& arg : options.files) {
        // NAME=PATH stores PATH under NAME (a file whose own name holds '=' is taken as it is).
        const size_t eq = arg.find('=');
        // Only the first '=' splits, so A=B=C stores the file B=C under the name A. An operand
        // that begins with '=' has no name to give and is treated as a plain path.
        if (eq != std::string::npos && eq > 0 && KindAt(arg) == PathKind::Missing) {
            sources.push_back({arg.substr(0, eq), arg.substr(eq + 1), false});
            continue;
        }
        // A link to a folder counts as a folder when it is given as an operand. Linked folders met
        // during the walk below are not entered, which is the iterator's default.
        if (KindAt(arg) == PathKind::Folder || (KindAt(arg) == PathKind::Link && fs::is_directory(FsPath(arg)))) {
            if (!options.recursive) {
                Fail(arg, "is a folder (-r packs the files under it)");
                return kExitFailed;
            }
            std::vector<std::string> found;
            std::error_code ec;
            // The error-code overloads end the loop at the first failure instead of throwing. The
            // check after the loop then refuses the whole pack, so an archive is not made from
            // half a folder.
            for (auto it = fs::recursive_directory_iterator(FsPath(arg), ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file()) found.push_back(PathText(it->path()));
            if (ec) {
                Fail(arg, "cannot read the folder: " + ec.message());
                return kExitFailed;
            }
            // Directory order is not specified, so sorting by full path keeps the order of entries
            // the same from run to run.
            std::sort(found.begin(), found.end());
            // Only the last part of the path becomes the entry name. Files a/X.DAT and b/X.DAT
            // would both be X.DAT, and the second is refused by the duplicate check below.
            for (const std::string& f : found) sources.push_back({PathText(FsPath(f).filename()), f, true});
            continue;
        }
        sources.push_back({PathText(FsPath(Shown(arg)).filename()), arg, false});
    }
    std::vector<writers::ArchiveEntry> entries;
    std::set<std::string> names;
    for (const Source& source : sources) {
        // Never the archive being written, by any name: it would be packed into itself.
        if (SameFile(source.path, options.output)) {
            // An archive written into a folder that is being packed turns up in the walk without
            // being asked for, so it is passed over; one given as an operand is an error.
            if (source.walked) continue;
            Fail(source.path, "is the archive being written; not packed");
            return kExitFailed;
        }
        writers::ArchiveEntry entry;
        entry.name = source.name;
        // What extraction would refuse is never stored; device names are refused on every
        // system, since the archive is read on Windows.
        if (const std::string why = UnsafeNameReason(entry.name, true); !why.empty()) {
            Fail(source.path + ": " + entry.name, "unsafe entry name (" + why + "); not packed");
            return kExitFailed;
        }
        // The size is in bytes, not characters: 16 bytes pass and 17 are refused.
        if (entry.name.empty() || entry.name.size() > 16) {
            Fail(source.path, "the entry name \"" + entry.name + "\" is " + std::to_string(entry.name.size()) +
                                  " bytes; an entry name holds 1 to 16 (NAME=PATH stores it under another)");
            return kExitFailed;
        }
        // insert reports false in second when the name is already there. The set spans all
        // operands, so a name given with NAME=PATH also clashes with one found in a folder.
        if (!names.insert(entry.name).second) {
            Fail(source.path, "a second entry named " + entry.name + " (NAME=PATH stores it under another)");
            return kExitFailed;
        }
        std::string error;
        if (!ReadWholeFile(source.path, entry.data, error)) {
            Fail(source.path, error);
            return kExitFailed;
        }
        entries.push_back(std::move(entry));
    }
    const writers::Bytes archive =
        writers::WriteArchive(ext == "CLA" ? writers::ArchiveFlavor::Cla : writers::ArchiveFlavor::Cpa, entries);
    // The plain archive is kept beside the container because the summary prints the size of both.
    const writers::Bytes out = options.szdd ? writers::WriteSzdd(archive) : archive;
    std::string error;
    // An existing output is replaced only under the rule that options.force passes on; a refusal
    // comes back as text in error.
    if (!WriteOutput(options.output, out, options.force, error)) {
        Fail(options.output, error);
        return kExitFailed;
    }
    // Quiet drops the summary alone; failures have been reported before this point.
    if (gGlobal.quiet) return kExitOk;
    std::printf("packed %zu %s into %s (%zu bytes", entries.size(), entries.size() == 1 ? "file" : "files",
                Printable(options.output).c_str(), out.size());
    if (options.szdd) std::printf(", %zu expanded", archive.size());
    std::printf(")\n");
    return kExitOk;
}

}  // namespace

Command AddPackCommand(CLI::App& app) {
    auto options = std::make_shared<PackOptions>();
    Command command;
    // The run function ignores its plug-in argument, as packing does not call on any.
    command.usesPlugins = false;
    CLI::App* cmd = command.parser = app.add_subcommand("pack", "pack files into a CLA or CPA archive");
    cmd->add_option("OUT", options->output, "OUT.CLA or OUT.CPA")->required();
    cmd->add_option("FILE", options->files, "files to store, each under its name (at most 16 bytes), or NAME=PATH")
        ->required();
    cmd->add_flag("-r,--recursive", options->recursive, "store the files under the folders given");
    cmd->add_flag("--szdd", options->szdd, "store the CLA archive in an SZDD container (LZSS-compressed)");
    cmd->add_flag("-f,--force", options->force, "replace OUT if it exists");
    command.run = [options](const vel_plugins*) {
        for (const std::string& f : options->files)
            if (f == "-" || (f.size() >= 2 && f.compare(f.size() - 2, 2, "=-") == 0)) {
                // Both "-" and a NAME=PATH whose path is "-", such as A.DAT=-, end here. The size
                // test keeps the offset of the comparison from going below zero.
                Fail("-", "pack reads files, not standard input");
                return kExitUsage;
            }
        // NAME=PATH names one file; the other operands may be patterns.
        std::vector<std::string> files;
        bool all = true;
        for (const std::string& f : options->files) {
            std::vector<std::string> one{f};
            // The expansion stands before "&& all" so that it still runs after an earlier operand
            // has failed, and each pattern gets its turn in one run. An operand with '=' anywhere
            // is passed on as written.
            if (f.find('=') == std::string::npos) all = ExpandFileOperands(one) && all;
            files.insert(files.end(), one.begin(), one.end());
        }
        if (!all) return kExitFailed;
        // Pack reads its files from the shared options, so the expanded list has to replace the
        // operands before the call.
        options->files = files;
        return Pack(*options);
    };
    return command;
}

}  // namespace cli
