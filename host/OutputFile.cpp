// What the POSIX and the Win32 file systems share of OutputFile (OutputFiles.h): its rules
// around the platform's create and rename.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "OutputFiles.h"
#include "PathText.h"
#include "TemporarySlots.h"

namespace cli {

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, bool force, std::string& error) {
    Discard();
    path_ = path;
    force_ = force;
    if (path == "-") {
        BinaryStandardOutput();
        file_ = stdout;
        return true;
    }
    switch (KindAt(path)) {
        case PathKind::Link: error = "is a symbolic link; not replaced"; return false;
        case PathKind::Folder: error = "is a folder"; return false;
        case PathKind::Other: error = "is not a regular file; not replaced"; return false;
        case PathKind::Regular:
            if (IsAnInput(path)) {
                error = "is one of the inputs; not replaced";
                return false;
            }
            if (!force) {
                error = "exists (use --force to replace it)";
                return false;
            }
            break;
        case PathKind::Missing: break;
    }
    const std::filesystem::path target = FsPath(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    return CreateTemporary(PathText(folder / FsPath("." + PathText(target.filename()) + ".velmorin-")), false, error);
}

bool OutputFile::OpenScratch(const std::string& folder, std::string& error) {
    Discard();
    return CreateTemporary(PathText(FsPath(folder) / "velmorin-"), true, error);
}

bool OutputFile::Commit(std::string& error) {
    if (file_ == nullptr) {
        error = "not open";
        return false;
    }
    if (file_ == stdout) {
        file_ = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    const bool wrote = !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!wrote || !closed) {
        error = std::string("cannot write: ") + std::strerror(errno != 0 ? errno : EIO);
        Discard();
        return false;
    }
    if (!MoveIntoPlace(error)) {
        Discard();
        return false;
    }
    ReleaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

bool OutputFile::Seal() {
    if (file_ == nullptr || file_ == stdout) return file_ != nullptr;
    const bool ok = !std::ferror(file_) && std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

void OutputFile::Discard() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
    ReleaseSlot(slot_);
    slot_ = -1;
}

}  // namespace cli
