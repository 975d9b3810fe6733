#include "WindowsConsole.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace cli {
namespace {

struct Relay {
    HANDLE console = nullptr;     // where the text goes
    HANDLE pipe = nullptr;        // the pipe's reading end
    std::thread thread;
};

Relay gRelay;
DWORD gConsoleMode = 0;  // the console's mode before ours
int gRelayed[2] = {-1, -1};  // the C runtime's descriptors now on the pipe (stdout, stderr)
bool gStderrIsConsole = false;

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The length of `bytes` that ends on a whole UTF-8 character: a sequence cut by the pipe waits
// for the rest.
size_t Whole(const std::string& bytes) {
    size_t end = bytes.size();
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back) end = bytes.size() - back;
        break;
    }
    return end;
}

void Show(HANDLE console, const std::string& text) {
    if (text.empty()) return;
    const int length = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (count <= 0) return;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), count);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void Pump(Relay* relay) {
    std::string pending;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(relay->pipe, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        pending.append(chunk, got);
        const size_t whole = Whole(pending);
        Show(relay->console, pending.substr(0, whole));
        pending.erase(0, whole);
    }
    Show(relay->console, pending);
}

// At exit: what is still buffered goes out, the pipe closes, and the thread finishes.
void Drain() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int& fd : gRelayed) {
        if (fd >= 0) _close(fd);  // a writing end of the pipe
        fd = -1;
    }
    if (gRelay.thread.joinable()) gRelay.thread.join();  // the thread reads to the end and stops
    SetConsoleMode(gRelay.console, gConsoleMode);
    CloseHandle(gRelay.pipe);
    CloseHandle(gRelay.console);
}

}  // namespace

// One pipe and one thread for both streams: the console then shows stdout's lines and stderr's
// (the progress bar) in the order they were written. A stream that is not a console (a file,
// a pipe) stays as it is.
void RelayConsoleStreams() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    const bool consoles[2] = {IsConsole(out), IsConsole(err)};
    gStderrIsConsole = consoles[1];
    if (!consoles[0] && !consoles[1]) return;
    // A handle of our own: moving a descriptor closes the one it had.
    HANDLE console = nullptr, read = nullptr, write = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), consoles[0] ? out : err, GetCurrentProcess(), &console, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0)
        return;
    if (CreatePipe(&read, &write, nullptr, 0) == 0) {
        CloseHandle(console);
        return;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_TEXT);
    if (fd < 0) {
        CloseHandle(console);
        CloseHandle(read);
        CloseHandle(write);
        return;
    }
    std::FILE* streams[2] = {stdout, stderr};
    for (int i = 0; i < 2; ++i) {
        if (!consoles[i]) continue;
        std::fflush(streams[i]);
        if (_dup2(fd, _fileno(streams[i])) == 0) gRelayed[i] = _fileno(streams[i]);  // now the pipe's
    }
    _close(fd);
    // The progress bar clears its line with ESC [ K: the console takes such sequences only when
    // asked to (Windows 10 and later); it gets its own mode back at exit.
    if (GetConsoleMode(console, &gConsoleMode) != 0)
        SetConsoleMode(console, gConsoleMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    gRelay.console = console;
    gRelay.pipe = read;
    gRelay.thread = std::thread(Pump, &gRelay);
    std::atexit(Drain);
}

bool StderrIsConsole() { return gStderrIsConsole; }

}  // namespace cli
