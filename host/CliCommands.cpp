// info, list, extract, pack and encode (convert has its own file).
#include "CliCommands.h"

#include <cstdio>
#include <cctype>
#include <filesystem>
#include <set>

#include "ArchiveWriter.h"
#include "CliSupport.h"
#include "EntryCheck.h"
#include "ImageFiles.h"
#include "PictureWriter.h"

namespace cli {
namespace {

std::string JsonString(const std::string& s) {
    // Entry names are 8-bit text of no fixed code page: bytes from 0x80 are shown as the
    // Latin-1 characters of the same value.
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Reads the head for display; false after saying why not.
bool FileFormat(const std::string& path, std::string& format) {
    host::Bytes head;
    std::string error;
    if (!ReadHead(path, head, error)) {
        Fail(path, error);
        return false;
    }
    format = host::DescribeFormat(head.data(), head.size());
    return true;
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name)
        if (const auto c = static_cast<unsigned char>(ch); c < 0x20 || c == '/' || c == '\\' || c == ':' || c == 0x7F) return false;
    return true;
}

int Info(const host::PluginSet& plugins, const InfoOptions& options) {
    int exit = kExitOk;
    for (const std::string& path : options.files) {
        host::Bytes head;
        std::string error;
        if (!ReadHead(path, head, error)) {
            Fail(path, error);
            exit = kExitFailed;
            continue;
        }
        const std::string format = host::DescribeFormat(head.data(), head.size());
        switch (plugins.Identify(head.data(), head.size())) {
            case host::PluginKind::Archive: {
                std::vector<host::ArchiveEntryInfo> entries;
                const int32_t code = plugins.ListArchive(path, entries);
                if (code != RESULT_OK) {
                    Fail(path, host::DescribeResult(code));
                    exit = kExitFailed;
                    break;
                }
                std::printf("%s: %s, %zu %s (archplug)\n", path.c_str(), format.c_str(), entries.size(),
                            entries.size() == 1 ? "entry" : "entries");
                break;
            }
            case host::PluginKind::Picture: {
                host::PictureDescription d;
                const int32_t code = plugins.DescribePicture(path, d);
                if (code != RESULT_OK) {
                    Fail(path, host::DescribeResult(code));
                    exit = kExitFailed;
                    break;
                }
                std::printf("%s: %s, %d x %d, %d-bit (pictplug)\n", path.c_str(), format.c_str(), d.width, d.height,
                            d.colorDepth);
                break;
            }
            case host::PluginKind::None:
                Fail(path, "not read by archplug or pictplug: " + host::DescribeResult(RESULT_UNKNOWN_FORMAT));
                exit = kExitFailed;
                break;
        }
    }
    return exit;
}

int List(const host::PluginSet& plugins, const ListOptions& options) {
    std::string format;
    if (!FileFormat(options.archive, format)) return kExitFailed;
    std::vector<host::ArchiveEntryInfo> entries;
    const int32_t code = plugins.ListArchive(options.archive, entries);
    if (code != RESULT_OK) {
        Fail(options.archive, host::DescribeResult(code));
        return kExitFailed;
    }
    uint64_t total = 0;
    for (const auto& e : entries) total += e.size;
    if (options.json) {
        std::printf("{\"archive\": %s, \"format\": %s, \"entries\": [", JsonString(options.archive).c_str(),
                    JsonString(format).c_str());
        for (size_t i = 0; i < entries.size(); ++i)
            std::printf("%s\n  {\"name\": %s, \"size\": %u, \"position\": %u}", i == 0 ? "" : ",",
                        JsonString(entries[i].name).c_str(), entries[i].size, entries[i].position);
        std::printf("%s], \"total\": %llu}\n", entries.empty() ? "" : "\n", static_cast<unsigned long long>(total));
        return kExitOk;
    }
    std::printf("Archive:  %s  (%s)\n", options.archive.c_str(), format.c_str());
    std::printf("   Length  Position  Name\n---------  --------  ----------------\n");
    for (const auto& e : entries) std::printf("%9u  %8u  %s\n", e.size, e.position, e.name.c_str());
    std::printf("---------            ----------------\n%9llu            %zu %s\n", static_cast<unsigned long long>(total),
                entries.size(), entries.size() == 1 ? "file" : "files");
    return kExitOk;
}

int Extract(const host::PluginSet& plugins, const ExtractOptions& options) {
    const std::string& archive = options.archive;
    std::string format;
    if (!FileFormat(archive, format)) return kExitFailed;

    std::vector<host::ArchiveEntryInfo> selected;
    int exit = kExitOk;
    if (options.names.empty()) {
        const int32_t code = plugins.ListArchive(archive, selected);
        if (code != RESULT_OK) {
            Fail(archive, host::DescribeResult(code));
            return kExitFailed;
        }
    } else {
        for (const std::string& name : options.names) {
            host::ArchiveEntryInfo entry;
            const int32_t code = plugins.FindEntry(archive, name, options.ignoreCase, entry);
            if (code != RESULT_OK) {
                Fail(archive + ": " + name, host::DescribeResult(code));
                exit = kExitFailed;
                continue;
            }
            selected.push_back(entry);
        }
    }

    const bool toStdout = options.folder == "-";
    if (toStdout && selected.size() != 1) {
        Fail(archive, "-C - writes one entry to stdout, but " + std::to_string(selected.size()) + " are selected");
        return kExitUsage;
    }
    std::string error;
    if (!toStdout && !selected.empty() && !MakeFolder(options.folder, error)) {
        Fail(options.folder, error);
        return kExitFailed;
    }

    std::set<std::string> written;
    for (const host::ArchiveEntryInfo& entry : selected) {
        if (!IsSafeEntryName(entry.name)) {
            Fail(archive + ": " + entry.name, "unsafe entry name (it would leave the folder); not extracted");
            exit = kExitFailed;
            continue;
        }
        host::Bytes data;
        const int32_t code = plugins.ExtractEntry(archive, entry.position, data);
        if (code != RESULT_OK) {
            Fail(archive + ": " + entry.name, host::DescribeResult(code));
            exit = kExitFailed;
            continue;
        }
        const std::string target = toStdout ? "-" : JoinPath(options.folder, entry.name);
        // Two entries of one name: the later one would replace the file just written.
        if (!written.insert(target).second && !toStdout) {
            Fail(target, "a second entry of this name; not extracted");
            exit = kExitFailed;
            continue;
        }
        if (!WriteOutput(target, data, options.force, error)) {
            Fail(toStdout ? "stdout" : target, error);
            exit = kExitFailed;
            continue;
        }
        if (!toStdout) std::printf("  extracted: %s (%zu bytes)\n", target.c_str(), data.size());
        if (!host::EntryIsComplete(archive, entry.position, entry.size)) {
            Fail(archive + ": " + entry.name, "the archive ends before this entry does; its missing bytes were written as zeros");
            exit = kExitFailed;
        }
    }
    return exit;
}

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
    std::vector<writers::ArchiveEntry> entries;
    std::set<std::string> names;
    for (const std::string& path : options.files) {
        writers::ArchiveEntry entry;
        entry.name = std::filesystem::path(path).filename().string();
        std::string error;
        if (entry.name.size() > 16) {
            Fail(path, "the name is longer than the 16 bytes an entry holds");
            return kExitFailed;
        }
        if (!names.insert(entry.name).second) {
            Fail(path, "a second file named " + entry.name);
            return kExitFailed;
        }
        if (!ReadWholeFile(path, entry.data, error)) {
            Fail(path, error);
            return kExitFailed;
        }
        entries.push_back(std::move(entry));
    }
    const writers::Bytes archive =
        writers::WriteArchive(ext == "CLA" ? writers::ArchiveFlavor::Cla : writers::ArchiveFlavor::Cpa, entries);
    const writers::Bytes out = options.szdd ? writers::WriteSzdd(archive) : archive;
    std::string error;
    if (!WriteOutput(options.output, out, options.force, error)) {
        Fail(options.output, error);
        return kExitFailed;
    }
    std::printf("packed %zu %s into %s (%zu bytes", entries.size(), entries.size() == 1 ? "file" : "files",
                options.output.c_str(), out.size());
    if (options.szdd) std::printf(", %zu expanded", archive.size());
    std::printf(")\n");
    return kExitOk;
}

int Encode(const EncodeOptions& options) {
    std::string format = options.format;
    bool szdd = options.szdd;
    const std::string ext = Extension(options.output);
    if (format.empty()) {
        if (ext == "AMP" || ext == "CMP" || ext == "CP2") {
            for (char c : ext) format += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (ext == "GMP" || ext == "FMP") {
            format = "cmp";
            szdd = true;
        } else {
            Fail(options.output, "cannot tell the format from the name; use --format amp|cmp|cp2");
            return kExitUsage;
        }
    }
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
    host::RgbPicture picture;
    std::string error;
    if (!host::ReadPng(options.input, picture, error)) {
        Fail(options.input, error);
        return kExitFailed;
    }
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
    if (szdd) out = writers::WriteSzdd(out);
    if (!WriteOutput(options.output, out, options.force, error)) {
        Fail(options.output, error);
        return kExitFailed;
    }
    std::printf("encoded %s as %s%s, %d x %d, %d-bit%s (%zu bytes)\n", options.input.c_str(), options.output.c_str(),
                szdd ? " (SZDD)" : "", picture.width, picture.height, depth,
                options.compress ? ", compressed pixels" : "", out.size());
    return kExitOk;
}

}  // namespace cli
