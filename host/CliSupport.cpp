/*
 * Turns the operands of a command into readable paths, bytes, archives and folders, and its
 * failures into one-line messages. Standard input is copied to a scratch file whose path replaces
 * "-" and is kept in gStdinPath; the naming helpers compare against it so that messages and output
 * names do not show the temporary. That path is read without a lock, so TakeStandardInputs has to
 * run before worker threads start. The file helpers hand their error text back to the caller,
 * whereas LoadPlugins, OpenArchive and TakeStandardInputs print it themselves.
 */
#include "CliSupport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CliCommand.h"
#include "CoreAccess.h"
#include "HostRecordLayout.h"
#include "SignedLength.h"
#include "CliPictureJobs.h"
#include "OutputFiles.h"
#include "PathText.h"
#include "Processors.h"
#include "TextOutput.h"

namespace cli {
namespace {

std::string gStdinPath;  // the saved standard input, "" when none

}  // namespace

// Compares the start only, so a label that goes on after the path keeps its tail: the saved path
// plus ": A.CMP" becomes "stdin: A.CMP". Without the empty test every path would match and gain
// "stdin" in front.
std::string Shown(const std::string& path) {
    if (!gStdinPath.empty() && path.rfind(gStdinPath, 0) == 0) return "stdin" + path.substr(gStdinPath.size());
    return path;
}

std::string FailLine(const std::string& subject, const std::string& what) {
    return "velmorin: " + Printable(Shown(subject)) + ": " + Printable(what) + "\n";
}

void Fail(const std::string& subject, const std::string& what) { std::fputs(FailLine(subject, what).c_str(), stderr); }

bool TakeStandardInput(std::string& path, std::string& error) {
    if (!gStdinPath.empty()) {
        error = "standard input can be read only once";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    const std::string folder = ec ? std::string(".") : PathText(temp);
    // Static because later opens of `path` need the file after this call has returned.
    static OutputFile saved;  // never committed: removed at exit, or by the signal cleanup
    if (!saved.OpenScratch(folder, error)) return false;
    uint8_t chunk[65536];
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        total += n;
        // Counted in 64 bits and tested before the write, so a stream of exactly the limit passes
        // and one byte more is refused unsaved.
        if (total > kLargestSignedLength) {
            error = "standard input is larger than " + std::to_string(kLargestSignedLength) + " bytes";
            return false;
        }
        if (std::fwrite(chunk, 1, n, saved.Stream()) != n) {
            error = std::string("cannot save standard input: ") + std::strerror(errno);
            return false;
        }
    }
    if (std::ferror(stdin) || !saved.Seal()) {
        error = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
    }
    // The temporary itself stands for standard input from here on.
    path = saved.TemporaryPath();
    // Set last, so a failed attempt leaves no path behind for Shown to match.
    gStdinPath = path;
    return true;
}

// On failure `bytes` may hold the part read so far; use it only when this returns true.
bool ReadWholeFile(const std::string& path, host::Bytes& bytes, std::string& error) {
    std::FILE* in = OpenInput(path, error);
    if (in == nullptr) return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        if (bytes.size() + n > kLargestSignedLength) {
            error = "larger than " + std::to_string(kLargestSignedLength) + " bytes; not read";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // `ok` is tested first so that a read error cannot replace the message about size.
    if (ok && std::ferror(in)) {
        error = std::string("cannot read: ") + std::strerror(errno);
        ok = false;
    }
    // Closed after strerror has read errno, which fclose may change.
    std::fclose(in);
    return ok;
}

// A short file is no failure: 100 bytes give a head of 100, and an empty file gives an empty head
// and true.
bool ReadHead(const std::string& path, host::Bytes& head, std::string& error) {
    std::FILE* in = OpenInput(path, error);
    if (in == nullptr) return false;
    head.assign(kHostHeadLength, 0);
    const size_t n = std::fread(head.data(), 1, head.size(), in);
    const bool ok = !std::ferror(in);
    if (!ok) error = std::string("cannot read: ") + std::strerror(errno);
    std::fclose(in);
    head.resize(n);
    return ok;
}

bool WriteOutput(const std::string& path, const host::Bytes& bytes, bool force, std::string& error) {
    OutputFile out;
    if (!out.Open(path, force, error)) return false;
    // Empty `bytes` pass this test, 0 written of 0, and an empty file is committed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) != bytes.size()) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return false;  // the temporary goes with `out`
    }
    return out.Commit(error);
}

// Shown comes first, so saved standard input gives "stdin". Only the last dot counts, and a
// leading one is kept: "A.B.CMP" gives "A.B", ".profile" stays whole.
std::string Stem(const std::string& path) {
    std::string base = PathText(FsPath(Shown(path)).filename());
    const size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string Extension(const std::string& path) {
    if (!gStdinPath.empty() && path == gStdinPath) return "";
    std::string ext = PathText(FsPath(path).extension());
    if (!ext.empty()) ext.erase(0, 1);
    // The parameter is unsigned char because toupper is undefined for the negative values a plain
    // char can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

// `name` should be relative: by the rules of std::filesystem an absolute one replaces the folder.
std::string JoinPath(const std::string& folder, const std::string& name) {
    return PathText(FsPath(folder) / FsPath(name));
}

bool MakeFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(FsPath(folder), ec);
    // create_directories returns false without an error for a folder that already exists, so its
    // result is not used; `ec` and this look at the path decide.
    if (ec || !std::filesystem::is_directory(FsPath(folder))) {
        error = "cannot create the folder: " + (ec ? ec.message() : std::string("not a folder"));
        return false;
    }
    return true;
}

vel_plugins* LoadPlugins(const std::string& folder, bool given) {
    vel_error error;
    vel_plugins* plugins = vel_plugins_load(folder.c_str(), &error);
    if (plugins == nullptr)
        std::fprintf(stderr, "velmorin: %s%s\n", error.message,
                     given ? "" : " (they are looked for next to the program; --plugins DIR names another folder)");
    return plugins;
}

ArchiveHandle OpenArchive(const vel_plugins* plugins, const std::string& path, vel_info& info, size_t& count) {
    ArchiveHandle none(nullptr, vel_close);
    // The tool's own rules for inputs first (regular files only; "-" was saved for us).
    host::Bytes head;
    std::string error;
    if (!ReadHead(path, head, error)) {
        Fail(path, error);
        return none;
    }
    vel_limits limits;
    vel_limits_for_commands(&limits);
    vel_error e;
    ArchiveHandle file(vel_open_path(plugins, path.c_str(), &limits, &e), vel_close);
    // When the open failed, `e` already holds the reason and vel_identify is not called on a null
    // file.
    const vel_status status = file ? vel_identify(file.get(), &info, &e) : e.status;
    if (status == VEL_OK && info.kind == VEL_KIND_PICTURE) {
        // "an AMP picture", "a CP2 picture", "a GMP picture": the format's letters as spoken.
        const char first = info.format[0];
        const bool vowel = first == 'A' || first == 'E' || first == 'F' || first == 'I' || first == 'O';
        Fail(path, std::string(vowel ? "an " : "a ") + info.format + ", not an archive (velmorin info and convert read pictures)");
        return none;
    }
    // The count is asked for only after a good status; either way `e` describes the step that
    // failed.
    if (status != VEL_OK || vel_entry_count(file.get(), &count, &e) != VEL_OK) {
        Fail(path, e.message);
        return none;
    }
    return file;
}

bool TakeStandardInputs(std::string& input) {
    if (input != "-") return true;
    std::string error;
    if (TakeStandardInput(input, error)) return true;
    Fail("stdin", error);
    return false;
}

// Stops at the first failure. A second "-" fails, since the stream has already been used up.
bool TakeStandardInputs(std::vector<std::string>& inputs) {
    for (std::string& input : inputs)
        if (!TakeStandardInputs(input)) return false;
    return true;
}

GlobalOptions gGlobal;

// The figure is plain text, 256 x 1048576; change it together with kDefaultMaxPixels.
const char* const kPixelsHelp = "refuse pictures of more than N pixels before decoding (default 268435456, 256 Mpixel)";

std::string JobsHelp() {
    return "work on N pictures at a time (default: the processors this run may use, here " +
           std::to_string(UsableProcessors()) + ")";
}

}  // namespace cli
