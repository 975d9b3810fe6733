// kernel32 files over POSIX descriptors. Handles are small numbers, multiples of 4 below
// 0x10000, as kernel32's are (IsSupported tells a handle from an address by that).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "StandInInternal.h"

namespace {

constexpr uintptr_t kFirstHandle = 4;
constexpr uintptr_t kHandleStep = 4;
constexpr uintptr_t kHandleLimit = 0x10000;

// The mutex guards all the other members. Between calls, every handle value below next is in
// exactly one of open and freed, so no value can name two files at once.
struct FileTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, int> open;  // handle -> descriptor
    std::vector<uintptr_t> freed;
    uintptr_t next = kFirstHandle;
};

FileTable& Table() {
    static FileTable table;
    return table;
}

// Gives -1 for a handle that is not open, which callers test before any system call. The lock is
// released on return, so a caller relies on the handle staying open while it uses the descriptor.
int DescriptorOf(HANDLE handle) {
    FileTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.open.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.open.end() ? -1 : it->second;
}

// Takes the most recently freed value first, otherwise the next new one: 4, 8, up to 0xFFFC, which
// makes 16383 handles. When none is left the descriptor is not stored and stays the caller's to
// close.
HANDLE AddHandle(int fd) {
    FileTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t h;
    if (!t.freed.empty()) {
        h = t.freed.back();
        t.freed.pop_back();
    } else if (t.next < kHandleLimit) {
        h = t.next;
        t.next += kHandleStep;
    } else {
        return INVALID_HANDLE_VALUE;  // as many files open as handles below 0x10000
    }
    t.open.emplace(h, fd);
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD /*shareMode: not modelled*/,
                          LPSECURITY_ATTRIBUTES /*security*/, DWORD creation, DWORD /*attributes*/,
                          HANDLE /*templateFile*/) {
    if (standin::internal::ShouldFail(standin::Fault::CreateFile)) return INVALID_HANDLE_VALUE;
    if (fileName == nullptr || fileName[0] == '\0') return INVALID_HANDLE_VALUE;
    const bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    // Access with neither the read nor the write bit opens read-only.
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case 1: flags |= O_CREAT | O_EXCL; break;  // CREATE_NEW
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case 4: flags |= O_CREAT; break;  // OPEN_ALWAYS
        case 5: flags |= O_TRUNC; break;  // TRUNCATE_EXISTING
        default: return INVALID_HANDLE_VALUE;
    }
    int fd = open(fileName, flags | O_CLOEXEC, 0644);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // CreateFileA does not open a folder (without backup semantics, which nothing here asks for).
    struct stat st {};
    // The check has to follow the open, since POSIX lets a folder be opened for reading. Asking
    // the descriptor, not the name, tests the very object that was opened.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = AddHandle(fd);
    if (h == INVALID_HANDLE_VALUE) close(fd);
    return h;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    int fd = DescriptorOf(file);
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    // With a high half the two parts form one signed 64-bit distance. The low part goes through
    // uint32_t so that its sign bit does not spill into the high half: high 0 and low -16 mean
    // 4294967280, high -1 and low -16 mean -16. Without a high half the distance is sign-extended,
    // so -16 moves back 16 bytes.
    int64_t move = distanceHigh != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = lseek(fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return INVALID_SET_FILE_POINTER;
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = base + move;
    // A position before the start of the file is refused and the position stays where it was.
    if (target < 0 || lseek(fd, target, SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
    // Stored only after the move has succeeded, so a refused move leaves the caller's high half as
    // it was. A target of 0x100000010 gives 1 here and returns 0x10.
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    return static_cast<DWORD>(static_cast<uint64_t>(target));
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED /*overlapped*/) {
    if (read != nullptr) *read = 0;
    if (standin::internal::ShouldFail(standin::Fault::ReadFile)) return FALSE;
    int fd = DescriptorOf(file);
    if (fd < 0 || (buffer == nullptr && toRead != 0)) return FALSE;
    auto* p = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    // A POSIX read may deliver less than asked before the end of the file, so the loop goes on
    // until the request is filled or a read gives 0.
    while (done < toRead) {
        ssize_t n = ::read(fd, p + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The caller learns how many bytes arrived before the error, but they are not added to
            // the byte total, which counts successful calls only.
            if (read != nullptr) *read = done;
            return FALSE;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    standin::internal::AddFileBytesRead(done);
    if (read != nullptr) *read = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED /*overlapped*/) {
    if (written != nullptr) *written = 0;
    if (standin::internal::ShouldFail(standin::Fault::WriteFile)) return FALSE;
    // Asked only when the WriteFile fault did not fire, so a call failed by that one is not
    // counted here. Halving rounds down: of 9 bytes 4 are written, and the call still returns TRUE
    // with 4 in written.
    if (standin::internal::ShouldFail(standin::Fault::ShortWrite)) toWrite /= 2;
    int fd = DescriptorOf(file);
    if (fd < 0 || (buffer == nullptr && toWrite != 0)) return FALSE;
    const auto* p = static_cast<const uint8_t*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(fd, p + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too; otherwise the loop could repeat without ever
        // advancing.
        if (n <= 0) {
            if (written != nullptr) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = done;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    int fd = DescriptorOf(file);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
    int fd = DescriptorOf(file);
    if (fd < 0) return FALSE;
    off_t at = lseek(fd, 0, SEEK_CUR);
    // Cuts the file at the current position, or extends it with zero bytes when the position lies
    // past the end.
    return at >= 0 && ftruncate(fd, at) == 0 ? TRUE : FALSE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    FileTable& t = Table();
    int fd;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.open.find(reinterpret_cast<uintptr_t>(object));
        if (it == t.open.end()) return FALSE;
        fd = it->second;
        // The value is copied out before erase, which invalidates the iterator.
        t.freed.push_back(it->first);
        t.open.erase(it);
    }
    // Closed outside the lock so that a slow close holds up no other file call. The handle value
    // may be handed out again before this runs, which does no harm: fd is a local copy, and the
    // system does not reuse its number until it is closed.
    close(fd);
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
    if (fileName == nullptr) return FALSE;
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link to a folder passes the test and unlink
    // removes the link, not what it points to.
    if (lstat(fileName, &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return unlink(fileName) == 0 ? TRUE : FALSE;
}

}  // extern "C"

namespace standin {

int OpenFileHandles() {
    FileTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<int>(t.open.size());
}

}  // namespace standin
