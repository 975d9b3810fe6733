// The Win32 side of OutputFiles.h (velmorin.exe): the same rules as the POSIX file, in the
// calls Windows has. A file's identity is its volume serial number and file index; Ctrl+C and
// closing the console take the place of the signals; a temporary is renamed with MoveFileEx.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <vector>

#include "TemporarySlots.h"
#include "WindowsConsole.h"
#include "OutputFiles.h"

namespace cli {
namespace {

void Delete(const char* path) { DeleteFileA(path); }

void Pause() { Sleep(1); }

// Runs on a thread of its own, so it can wait for a temporary being created.
BOOL WINAPI RemoveTemporaries(DWORD) {
    RemoveSlotted(Delete, Pause);
    return FALSE;  // then the default handler ends the process
}

using FileId = std::tuple<DWORD, DWORD, DWORD>;  // volume serial, file index high, low

bool IdOf(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) == 0) return false;
    id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool IdAt(const std::string& path, FileId& id) {
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = IdOf(h, id);
    CloseHandle(h);
    return ok;
}

std::mutex gInputsMutex;
std::vector<FileId> gInputs;

void NoteInput(const FileId& id) {
    std::lock_guard<std::mutex> lock(gInputsMutex);
    for (const FileId& known : gInputs)
        if (known == id) return;
    gInputs.push_back(id);
}

bool IdIsInput(const FileId& id) {
    std::lock_guard<std::mutex> lock(gInputsMutex);
    for (const FileId& known : gInputs)
        if (known == id) return true;
    return false;
}

// The errno text of a failed Win32 call, as the C library words it.
std::string Reason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return std::strerror(EACCES);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
        case ERROR_DISK_FULL: return std::strerror(ENOSPC);
        default: return "error " + std::to_string(code);
    }
}

}  // namespace

void InstallOutputCleanup() {
    SetConsoleCtrlHandler(RemoveTemporaries, TRUE);
    // Standard input carries a file as it is (convert -, info -): no CR taken out, no stop at
    // Ctrl+Z. Text lines end in CR LF on stdout and stderr alike, as Windows programs' lines
    // do; a command that writes a file's bytes to stdout makes it binary first.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    RelayConsoleStreams();
}

void BinaryStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

// A console, not merely a character device (NUL is one too).
bool StderrIsTerminal() { return StderrIsConsole(); }

PathKind KindAt(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::Regular;
}

std::FILE* OpenInput(const std::string& path, std::string& error) {
    if (KindAt(path) == PathKind::Folder) {
        error = "is a folder";
        return nullptr;
    }
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    // A pipe or a device (CON, NUL, COM1) is not a file to read to its end.
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FileId id;
    if (GetFileType(h) != FILE_TYPE_DISK || !IdOf(h, id)) {
        error = "is not a regular file; not read";
        _close(fd);
        return nullptr;
    }
    NoteInput(id);
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        _close(fd);
    }
    return file;
}

bool CheckInput(const std::string& path, uint64_t& size, std::string& error) {
    std::FILE* file = OpenInput(path, error);
    if (file == nullptr) return false;
    LARGE_INTEGER bytes{};
    const bool ok = GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &bytes) != 0;
    size = ok ? static_cast<uint64_t>(bytes.QuadPart) : 0;
    if (!ok) error = "cannot read: " + Reason(GetLastError());
    std::fclose(file);
    return ok;
}

bool IsAnInput(const std::string& path) {
    FileId id;
    return IdAt(path, id) && IdIsInput(id);
}

bool SameFile(const std::string& a, const std::string& b) {
    FileId ia, ib;
    return IdAt(a, ia) && IdAt(b, ib) && ia == ib;
}

// `prefix`, the process number and a counter, free in its folder; a scratch file is no different
// on Windows, where a new file takes its folder's permissions whatever it is for.
bool OutputFile::CreateTemporary(const std::string& prefix, bool, std::string& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        int fd;
        {
            SlotCreation creation;  // a stop meanwhile waits for the slot
            fd = _open(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
            if (fd >= 0) {
                temporary_ = candidate;
                slot_ = ClaimSlot(temporary_);
            }
        }
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = std::string("cannot create: ") + std::strerror(errno);
            return false;
        }
        file_ = _fdopen(fd, "wb");
        if (file_ == nullptr) {
            error = std::string("cannot create: ") + std::strerror(errno);
            _close(fd);
            Discard();
            return false;
        }
        return true;
    }
    error = "cannot create: no free temporary name";
    return false;
}

bool OutputFile::MoveIntoPlace(std::string& error) {
    // Without --force a name taken meanwhile is not replaced: MoveFileEx fails on it.
    if (MoveFileExA(temporary_.c_str(), path_.c_str(), force_ ? MOVEFILE_REPLACE_EXISTING : 0) == 0) {
        const DWORD code = GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? "exists (use --force to replace it)"
                                                                           : "cannot create: " + Reason(code);
        return false;
    }
    return true;
}

}  // namespace cli
