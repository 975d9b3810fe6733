#include "TemporarySlots.h"
#include "OutputFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace cli {
namespace {

void Unlink(const char* path) { unlink(path); }

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void Pause() {
    const struct timespec pause {0, 100000};
    nanosleep(&pause, nullptr);
}

extern "C" void RemoveTemporariesAndDie(int signal) {
    RemoveSlotted(Unlink, Pause);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// The cleanup signals blocked in this thread for its lifetime; one that comes meanwhile lands
// on another thread, or here once they are unblocked.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int s : kCleanupSignals) sigaddset(&blocked, s);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The inputs of this run, by device and inode.
std::mutex gInputsMutex;
std::vector<std::pair<dev_t, ino_t>> gInputs;

void NoteInput(const struct stat& st) {
    std::lock_guard<std::mutex> lock(gInputsMutex);
    for (const auto& id : gInputs)
        if (id.first == st.st_dev && id.second == st.st_ino) return;
    gInputs.emplace_back(st.st_dev, st.st_ino);
}

bool StatIsInput(const struct stat& st) {
    std::lock_guard<std::mutex> lock(gInputsMutex);
    for (const auto& id : gInputs)
        if (id.first == st.st_dev && id.second == st.st_ino) return true;
    return false;
}

const char* NotRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file; not read (- reads standard input)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file; not read";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file; not read";
    return "is not a regular file; not read";
}

mode_t CurrentUmask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

void InstallOutputCleanup() {
    CurrentUmask();
    for (int s : kCleanupSignals) {
        // A signal the caller ignores (SIGINT of a background job, nohup's SIGHUP) stays ignored.
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

void BinaryStandardOutput() {}  // POSIX streams never change bytes

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

PathKind KindAt(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISLNK(st.st_mode)) return PathKind::Link;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    return PathKind::Other;
}

std::FILE* OpenInput(const std::string& path, std::string& error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat can refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        error = statted ? NotRegular(st.st_mode) : std::string("cannot open: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    NoteInput(st);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        close(fd);
    }
    return file;
}

bool CheckInput(const std::string& path, uint64_t& size, std::string& error) {
    std::FILE* file = OpenInput(path, error);
    if (file == nullptr) return false;
    struct stat st {};
    const bool ok = fstat(fileno(file), &st) == 0;
    size = ok ? static_cast<uint64_t>(st.st_size) : 0;
    if (!ok) error = std::string("cannot read: ") + std::strerror(errno);
    std::fclose(file);
    return ok;
}

bool IsAnInput(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && StatIsInput(st);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool OutputFile::CreateTemporary(const std::string& prefix, bool scratch, std::string& error) {
    std::string pattern = prefix + "XXXXXX";
    int fd;
    {
        // From the file's creation to its slot no cleanup signal is taken here, and a handler
        // on another thread waits: the temporary never stays behind.
        const SignalsBlocked blocked;
        const SlotCreation creation;
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            temporary_ = pattern;
            slot_ = ClaimSlot(temporary_);
        }
    }
    if (fd < 0) {
        error = std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    // An output gets the mode a new file would; a scratch copy of standard input stays private.
    if (!scratch) fchmod(fd, 0666 & ~CurrentUmask());
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = std::string("cannot create: ") + std::strerror(errno);
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::MoveIntoPlace(std::string& error) {
    int renamed;
    if (force_) {
        // A file in the way is exchanged with the finished temporary, which then goes, the old
        // bytes with it: the name holds the old file or the new one at every moment, as with a
        // rename over it, which ext4 however takes as a cue to start writing the new file out
        // to disk inside the rename (for programs that replace files without syncing them): 16
        // entries of 4 MiB replaced took 9 ms each that way. Where nothing is in the way, or the file
        // system cannot exchange, a plain rename.
        renamed = renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
        if (renamed == 0) {
            if (unlink(temporary_.c_str()) != 0 && errno == EISDIR) {
                // A folder took the name since Open checked it: put it back, refuse.
                renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
                errno = EISDIR;
                renamed = -1;
            }
        } else {
            renamed = rename(temporary_.c_str(), path_.c_str());
        }
    } else {
        // No replacing what appeared meanwhile; where the file system lacks the no-replace
        // rename, a hard link fails on a taken name just the same.
        renamed = renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            renamed = link(temporary_.c_str(), path_.c_str());
            if (renamed == 0) unlink(temporary_.c_str());
        }
    }
    if (renamed != 0) {
        error = errno == EEXIST ? "exists (use --force to replace it)" : std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace cli
