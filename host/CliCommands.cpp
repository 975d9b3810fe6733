// info, list, extract, pack and encode (convert has its own file).
#include "CliCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "ArchiveWriter.h"
#include "CliPictureJobs.h"
#include "CliSupport.h"
#include "EntryCheck.h"
#include "EntryNames.h"
#include "ImageFiles.h"
#include "OutputFiles.h"
#include "PictureCheck.h"
#include "PictureInput.h"
#include "PictureWriter.h"
#include "TextOutput.h"

namespace cli {

// Carries out the reading commands (Info, List, Extract) through the plug-ins and the writing ones
// (Pack, Encode) through the writers, which need no plug-in. List and Extract first pass
// ArchiveHead, then open the archive and take its listing before any output. Pack and Encode check
// the options, bring all input into memory, build the whole result there, and call WriteOutput
// last, so a refused input never touches the output file. Each run reports problems through Fail
// and returns an exit code. The shared state is gGlobal, whose quiet flag silences the success
// lines of Extract, Pack and Encode.
GlobalOptions gGlobal;

namespace {

// Reads the head of an archive the command needs; false after saying why it is not one.
bool ArchiveHead(const host::PluginSet& plugins, const std::string& path, std::string& format) {
    host::Bytes head;
    std::string error;
    if (!ReadHead(path, head, error)) {
        Fail(path, error);
        return false;
    }
    // Set before the switch because the message for a picture quotes it; it is therefore filled in
    // even when the result is false.
    format = FormatOf(path, head);
    switch (plugins.Identify(head.data(), head.size())) {
        case host::PluginKind::Archive: return true;
        case host::PluginKind::Picture:
            Fail(path, "a " + format + ", not an archive (velmorin info and convert read pictures)");
            return false;
        case host::PluginKind::None: break;
    }
    // Reached only from the None case: the other two return inside the switch.
    Fail(path, WhyNotOurs(path, head));
    return false;
}

// Meant for an extent that is not Whole(). With 100 bytes present of a size of 250 it reads "cut
// short: the archive holds 100 of its 250 bytes".
std::string CutShort(const host::EntryExtent& extent) {
    return "cut short: the archive holds " + std::to_string(extent.present) + " of its " + std::to_string(extent.size) +
           " bytes";
}

// Folds only A to Z, by adding 0x20 ('A' 0x41 becomes 'a' 0x61), so the result does not depend on
// the locale and bytes outside ASCII must match exactly even when case is ignored.
bool FoldedEqual(char a, char b, bool ignoreCase) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
    return ignoreCase ? fold(a) == fold(b) : a == b;
}

}  // namespace

// Decides which route a name given to Extract takes: with a * or ? it is matched against the
// listing, otherwise the plug-in looks it up. There is no escape, so a literal * or ? cannot be
// asked for as such.
bool IsPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Must match the whole name, not a part of it. For the name "AAB" and the pattern "*AB", the *
// first takes nothing and 'A' matches, then 'B' fails against the second 'A'; the * takes one
// byte, matching restarts at the second 'A', and "AB" fits. Both ? and the steps of * count bytes,
// so a character of two bytes needs two ?.
bool MatchesName(const std::string& name, const std::string& pattern, bool ignoreCase) {
    // Iterative wildcard match: on a mismatch, let the last * take one more byte.
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    // Runs until the name is used up, not the pattern. An empty name skips the loop and matches
    // only an empty pattern or one made of * alone.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers where this * stands and where its run in the name begins, taking no bytes
            // yet. A later * overwrites an earlier one: what came before it has already matched,
            // so only the last one ever needs to grow.
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldedEqual(pattern[p], name[n], ignoreCase))) {
            ++p, ++n;
        } else if (starP != std::string::npos) {
            // Goes back to just after the *, while starP stays set so that the same * can grow
            // again on the next mismatch. starN rises each time, which is what ends the loop.
            p = starP + 1;
            n = ++starN;
        } else {
            // No * has been seen, so nothing can absorb the mismatch.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Anything left but * still needs a byte: "ab?" does not match "ab".
    return p == pattern.size();
}

// Each file stands alone: a failure is reported, gets a record of its own and sets the exit code,
// and the loop goes on to the next file. One bad file among many thus gives kExitFailed with the
// others still described.
int Info(const host::PluginSet& plugins, const InfoOptions& options) {
    int exit = kExitOk;
    std::vector<std::string> records;
    for (const std::string& path : options.files) {
        host::Bytes head;
        std::string error;
        // Keeps the three effects of a failure together: the message on stderr, the JSON record
        // and the exit code. Use it for every file that gets no normal record, or the JSON array
        // would lack an element for that file.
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
        // A break inside these cases leaves only the switch, so after failed() the loop moves on
        // to the next file.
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
                // Counts the entries whose data runs past what the archive holds. The listing
                // alone does not show this; each position and size has to be checked against the
                // file through Locate.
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
                // A cut archive still gets its normal line and record, with the count in
                // cut_short; only the exit code marks it as a failure.
                if (cut > 0) exit = kExitFailed;
                break;
            }
            case host::PluginKind::Picture: {
                host::PictureDescription d;
                const int32_t code = plugins.DescribePicture(path, d);
                // Measured before the result code is looked at, because missing data may explain
                // why describing the picture failed; the shortfall is then put in front of the
                // plug-in's own error.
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
                // data_missing appears only when there is a shortfall, so a reader of the JSON
                // must treat the key as optional.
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
    // Printed once all files are done, so that stdout holds a single JSON array. The comma goes
    // before each record but the first, and an empty list comes out as "[]".
    if (options.json) {
        std::printf("[");
        for (size_t i = 0; i < records.size(); ++i) std::printf("%s\n  %s", i == 0 ? "" : ",", records[i].c_str());
        std::printf("%s]\n", records.empty() ? "" : "\n");
    }
    return exit;
}

// Stops at the first problem, since there is only one archive, and prints nothing on stdout until
// the listing has been read in full.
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
    // 64 bits wide because the sum can outgrow the 32-bit sizes: two entries of 3,000,000,000
    // bytes make 6,000,000,000.
    uint64_t total = 0;
    for (const auto& e : entries) total += e.size;
    const std::string shown = Shown(options.archive);
    // The JSON form returns here, before the table, so the two never mix on stdout. Names go
    // through JsonName here and through Printable in the table.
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

// Problems with the archive as a whole end the run at once; a problem with one name or entry is
// reported, sets the exit code and leaves the rest to be extracted. The order is: choose the
// entries, make the folder, then for each entry check its name, its extent and its target before a
// file is opened.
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
        // Entries are told apart by position, not by name. Asking for both "A.BMP" and "*.BMP"
        // extracts A.BMP once, while two entries that share a name are both selected and meet
        // again at the check on target files.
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
                // Set before the test for an entry already taken, so that a pattern whose matches
                // were all picked by earlier arguments is not reported as matching nothing.
                any = true;
                if (taken.insert(entry.position).second) selected.push_back(entry);
            }
            if (!any) {
                Fail(path + ": " + name, "no entry matches");
                exit = kExitFailed;
            }
        }
    }

    // A folder of "-" means the same as the stdout option. From here on toStdout turns off
    // everything that concerns file names: the folder, the name check, the clash check and the
    // temporary file.
    const bool toStdout = options.toStdout || options.folder == "-";
    // The folder is made only when there is something to put in it, so a run in which no name
    // matched leaves no empty folder behind.
    if (!toStdout && !selected.empty() && !MakeFolder(options.folder, error)) {
        Fail(options.folder, error);
        return kExitFailed;
    }
    // Looked up by SameFileKey of the target, so that different spellings of one file meet in one
    // slot. On stdout every target is "-" and would clash from the second entry on, which is why
    // the check below also asks for !toStdout.
    std::map<std::string, std::string> written;  // the file each entry landed in, and that entry's name
    for (const host::ArchiveEntryInfo& entry : selected) {
        const std::string label = path + ": " + entry.name;
        if (const std::string why = UnsafeNameReason(entry.name); !toStdout && !why.empty()) {
            Fail(label, "unsafe entry name (" + why + "); not extracted");
            exit = kExitFailed;
            continue;
        }
        // Filled in by Locate, and used again after the write to say how many bytes were missing.
        host::EntryExtent extent;
        if (!archive.Locate(entry.position, entry.size, extent)) {
            Fail(label, "the archive does not hold this entry's directory slot; not extracted");
            exit = kExitFailed;
            continue;
        }
        // Without --partial a cut entry ends here, so any entry that is not Whole() further down
        // was allowed through by that option.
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
            // emplace leaves an existing slot as it was, so first->second is the name of the entry
            // that claimed the file first, and comparing it with this one picks the message.
            Fail(target, first->second == entry.name
                             ? "a second entry of this name; not extracted"
                             : "the entry \"" + first->second + "\" already landed in this file (Windows drops trailing "
                               "dots and spaces, and does not tell case apart); not extracted");
            exit = kExitFailed;
            continue;
        }
        // Lives for one turn of the loop, so every continue below destroys it before the next
        // entry is handled.
        OutputFile out;
        if (!toStdout && !out.Open(target, options.force, error)) {
            Fail(target, error);
            exit = kExitFailed;
            continue;
        }
        std::FILE* stream = toStdout ? stdout : out.Stream();
        bool wrote = true;
        const int32_t got = plugins.ExtractEntry(archive, entry.position, [&](const uint8_t* bytes, size_t size) {
            // An empty block counts as written without calling fwrite.
            wrote = size == 0 || std::fwrite(bytes, 1, size, stream) == size;
        });
        if (got != RESULT_OK) {
            Fail(label, host::DescribeResult(got));
            exit = kExitFailed;
            continue;
        }
        // A failed write leaves nothing under the target's name (the temporary goes with `out`).
        const bool finished = wrote && (toStdout ? std::fflush(stdout) == 0 : out.Commit(error));
        // Commit is called only if wrote is true, and it describes its own failure in error. A
        // failed fwrite or a failed flush of stdout leaves no such text, so for those the message
        // is made from errno.
        if (!finished) {
            if (!wrote || toStdout) error = std::string("cannot write: ") + std::strerror(errno);
            Fail(toStdout ? std::string("stdout") : target, error);
            exit = kExitFailed;
            continue;
        }
        // Never printed when extracting to stdout, where it would land in the middle of the
        // entry's bytes.
        if (!toStdout && !gGlobal.quiet) std::printf("  extracted: %s (%u bytes)\n", Printable(target).c_str(), entry.size);
        // The file is kept, but the run still counts as failed. With 100 of 250 bytes present, the
        // message tells of 250 - 100 = 150 zero bytes at the end.
        if (!extent.Whole()) {
            Fail(label, CutShort(extent) + "; written with " + std::to_string(extent.size - extent.present) +
                            " zero bytes at the end");
            exit = kExitFailed;
        }
    }
    return exit;
}

// Works in two passes: the arguments are first turned into a flat list of sources, then each
// source is checked and read. Any refusal ends the command, and as the archive is written only
// after the last source, no archive with entries left out is produced.
int Pack(const PackOptions& options) {
    const std::string ext = Extension(options.output);
    if (ext != "CLA" && ext != "CPA") {
        Fail(options.output, "the archive name must end in .CLA or .CPA");
        return kExitUsage;
    }
    if (options.szdd && ext != "CLA") {
        Fail(options.output, "only a CLA archive can be stored in an SZDD container");
        return kExitUsage;
    }
    namespace fs = std::filesystem;
    // The name an entry will be stored under, kept apart from the path it is read from.
    struct Source {
        std::string name, path;
        bool walked;  // found under a folder given with -r
    };
    std::vector<Source> sources;
    for (const std::string& arg : options.files) {
        // NAME=PATH stores PATH under NAME (a file whose own name holds '=' is taken as it is).
        const size_t eq = arg.find('=');
        if (eq != std::string::npos && eq > 0 && KindAt(arg) == PathKind::Missing) {
            sources.push_back({arg.substr(0, eq), arg.substr(eq + 1), false});
            continue;
        }
        // A link given by name is followed when it leads to a folder; without this it would be
        // treated as a file.
        if (KindAt(arg) == PathKind::Folder || (KindAt(arg) == PathKind::Link && fs::is_directory(arg))) {
            if (!options.recursive) {
                Fail(arg, "is a folder (-r packs the files under it)");
                return kExitFailed;
            }
            std::vector<std::string> found;
            // Catches errors of opening the folder and of stepping through it. Either one ends the
            // loop, so ec has to be tested afterwards to tell a failure from a finished walk.
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(arg, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file()) found.push_back(it->path().string());
            if (ec) {
                Fail(arg, "cannot read the folder: " + ec.message());
                return kExitFailed;
            }
            // The order in which a folder is walked is not specified; sorting by path gives the
            // same entry order on each run over the same tree.
            std::sort(found.begin(), found.end());
            // Only the last part of the path becomes the entry's name, so "a/X.BMP" and "b/X.BMP"
            // both ask for "X.BMP" and the second is refused below.
            for (const std::string& f : found) sources.push_back({fs::path(f).filename().string(), f, true});
            continue;
        }
        sources.push_back({fs::path(Shown(arg)).filename().string(), arg, false});
    }
    std::vector<writers::ArchiveEntry> entries;
    std::set<std::string> names;
    for (const Source& source : sources) {
        // Never the archive being written, by any name: it would be packed into itself.
        if (SameFile(source.path, options.output)) {
            // A file met while walking a folder was not asked for by name, so the output lying in
            // that folder is passed over quietly; naming it outright is an error.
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
        // The limit counts bytes, not characters, so a name with letters outside ASCII can be too
        // long at fewer than 16 characters.
        if (entry.name.empty() || entry.name.size() > 16) {
            Fail(source.path, "the entry name \"" + entry.name + "\" is " + std::to_string(entry.name.size()) +
                                  " bytes; an entry name holds 1 to 16 (NAME=PATH stores it under another)");
            return kExitFailed;
        }
        if (!names.insert(entry.name).second) {
            Fail(source.path, "a second entry named " + entry.name + " (NAME=PATH stores it under another)");
            return kExitFailed;
        }
        std::string error;
        if (!ReadWholeFile(source.path, entry.data, error)) {
            Fail(source.path, error);
            return kExitFailed;
        }
        // Moved rather than copied, since the entry holds the whole file and all of them stay in
        // memory until the archive is built.
        entries.push_back(std::move(entry));
    }
    const writers::Bytes archive =
        writers::WriteArchive(ext == "CLA" ? writers::ArchiveFlavor::Cla : writers::ArchiveFlavor::Cpa, entries);
    // The plain archive is kept beside the container because its size is reported as the expanded
    // size.
    const writers::Bytes out = options.szdd ? writers::WriteSzdd(archive) : archive;
    std::string error;
    if (!WriteOutput(options.output, out, options.force, error)) {
        Fail(options.output, error);
        return kExitFailed;
    }
    if (gGlobal.quiet) return kExitOk;
    std::printf("packed %zu %s into %s (%zu bytes", entries.size(), entries.size() == 1 ? "file" : "files",
                Printable(options.output).c_str(), out.size());
    if (options.szdd) std::printf(", %zu expanded", archive.size());
    std::printf(")\n");
    return kExitOk;
}

namespace {

// The picture format and container that OUT names; "" after saying why it cannot be told.
std::string EncodeFormat(const EncodeOptions& options, bool& szdd) {
    // szdd comes in as the user's option and is only ever switched on here: "X.GMP" gives the
    // format "cmp" with szdd true, whatever the option said.
    const std::string ext = Extension(options.output);
    std::string implied;
    if (ext == "AMP" || ext == "CMP" || ext == "CP2") {
        // Lower case, to compare with the spelling --format uses. The cast matters because tolower
        // is undefined for negative char values.
        for (char c : ext) implied += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (ext == "GMP" || ext == "FMP") {
        implied = "cmp";
        szdd = true;
    } else if (ext != "BMP") {
        Fail(options.output, "the name must end in .AMP, .CMP, .CP2, .GMP, .FMP, or .BMP with --format cmp|cp2");
        return "";
    }
    // This is the one ending that does not settle the format, so --format is required here, while
    // for the others it may be left out.
    if (ext == "BMP") {
        if (options.format == "cmp" || options.format == "cp2") return options.format;
        Fail(options.output, options.format.empty() ? "a .BMP name holds a CMP or a CP2 picture; say which with --format cmp|cp2"
                                                    : "a .BMP name holds a CMP or a CP2 picture, not " + options.format);
        return "";
    }
    // For the other endings --format can only confirm what the name says: "X.AMP" with --format
    // cmp is refused, not written as a CMP.
    if (!options.format.empty() && options.format != implied) {
        const std::string holds = szdd ? "a CMP picture in an SZDD container" : "an " + ext + " picture";
        Fail(options.output, "a ." + ext + " name holds " + holds + "; --format " + options.format + " disagrees");
        return "";
    }
    return implied;
}

}  // namespace

// Combinations of options that cannot work are refused first with kExitUsage, before the input is
// opened. Whatever depends on the picture itself can only fail later, with kExitFailed.
int Encode(const EncodeOptions& options) {
    // A copy, because the output's name can turn the container on. Use this one below, not
    // options.szdd, or a .GMP file would be written without its container.
    bool szdd = options.szdd;
    const std::string format = EncodeFormat(options, szdd);
    if (format.empty()) return kExitUsage;
    // 0 means that no depth was given and stands for 24 bits.
    const int depth = options.depth == 0 ? 24 : options.depth;
    if (format == "amp" && depth == 16) {
        Fail(options.output, "an AMP picture holds 8 or 24 bits a pixel");
        return kExitUsage;
    }
    if (options.compress && format != "cp2") {
        Fail(options.output, "--compress packs the pixels of a CP2 picture; use --szdd for a CMP");
        return kExitUsage;
    }
    if (szdd && format == "amp") {
        Fail(options.output, "an AMP picture cannot be stored in an SZDD container");
        return kExitUsage;
    }
    host::Rgb background;
    if (!host::ParseColour(options.background, background)) {
        Fail(options.background, "not a colour (black, white, #RRGGBB)");
        return kExitUsage;
    }
    host::RgbPicture picture;
    std::string error;
    std::FILE* in = OpenInput(options.input, error);
    // CMP sizes are signed 16-bit; the other formats are held to the same side for one rule.
    const bool read = in != nullptr && host::ReadPicture(in, background, 32767, options.maxPixels, picture, error);
    // Closed before the result is tested, so that a failed read does not leave the file open. When
    // OpenInput fails, ReadPicture is not called and error still holds the reason for that.
    if (in != nullptr) std::fclose(in);
    if (!read) {
        Fail(options.input, error);
        return kExitFailed;
    }
    // Has to wait until the picture is read, since the width is not known before. A picture 2
    // pixels wide passes at 8 bits and is refused at 16 or 24.
    if (format == "cmp" && depth > 8 && picture.width < 3) {
        // A CMP tells its depth from the row length only; below 3 pixels it reads as 8 bits.
        Fail(options.output, "a CMP picture narrower than 3 pixels can only hold 8 bits a pixel");
        return kExitFailed;
    }
    const writers::StoredPicture stored = host::ToStoredPicture(picture, depth);
    writers::Bytes out;
    if (format == "amp") {
        out = writers::WriteAmp(stored);
    } else if (format == "cmp") {
        out = writers::WriteCmp(stored);
    } else {
        out = writers::WriteCp2(stored, options.compress ? writers::PixelBlock::Compressed : writers::PixelBlock::Stored);
    }
    // Wraps the finished CMP or CP2 bytes, so it must come after the format's writer; the size
    // printed at the end is that of the container.
    if (szdd) out = writers::WriteSzdd(out);
    if (!WriteOutput(options.output, out, options.force, error)) {
        Fail(options.output, error);
        return kExitFailed;
    }
    if (gGlobal.quiet) return kExitOk;
    std::printf("encoded %s as %s%s, %d x %d, %d-bit%s (%zu bytes)\n", Printable(Shown(options.input)).c_str(),
                Printable(options.output).c_str(), szdd ? " (SZDD)" : "", picture.width, picture.height, depth,
                options.compress ? ", compressed pixels" : "", out.size());
    return kExitOk;
}

}  // namespace cli
