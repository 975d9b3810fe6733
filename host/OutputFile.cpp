// What the POSIX and the Win32 file systems share of OutputFiles.h: the table of temporaries
// for the signal or console handler, and OutputFile's rules around the platform's create and
// rename.
#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace cli {
namespace {

// Temporaries being written, for the signal handler: a fixed table it can walk without locks
// or allocation. A slot is 0 (free), 1 (being filled in) or 2 (holds a path to remove).
constexpr int kSlots = 320;
constexpr size_t kPathMax = 4096;
std::atomic<int> gSlotState[kSlots];
char gSlotPath[kSlots][kPathMax];
// Temporaries being created and not yet in a slot.
std::atomic<int> gCreating{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

}  // namespace

int ClaimSlot(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (gSlotState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(gSlotPath[i], path.c_str(), path.size() + 1);
            gSlotState[i].store(2);
            return i;
        }
    }
    return -1;  // more outputs at once than slots: still written, just not cleaned up on a signal
}

void ReleaseSlot(int slot) {
    if (slot >= 0) gSlotState[slot].store(0);
}

void RemoveSlotted(void (*remove)(const char* path), void (*pause)()) {
    auto removeAll = [remove] {
        for (int i = 0; i < kSlots; ++i)
            if (gSlotState[i].load() == 2) remove(gSlotPath[i]);
    };
    removeAll();
    if (gCreating.load() == 0) return;
    while (gCreating.load() != 0) pause();
    removeAll();
}

SlotCreation::SlotCreation() { gCreating.fetch_add(1); }
SlotCreation::~SlotCreation() { gCreating.fetch_sub(1); }

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, bool force, std::string& error) {
    Discard();
    path_ = path;
    force_ = force;
    if (path == "-") {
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
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    return CreateTemporary((folder / ("." + target.filename().string() + ".velmorin-")).string(), false, error);
}

bool OutputFile::OpenScratch(const std::string& folder, std::string& error) {
    Discard();
    return CreateTemporary((std::filesystem::path(folder) / "velmorin-").string(), true, error);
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
