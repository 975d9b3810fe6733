// How the velmorin tool touches the file system where it matters for dependability: every
// output is written under a temporary name in its own folder and renamed only when complete
// (removed on failure and on SIGINT, SIGTERM, SIGHUP and SIGPIPE); an output that is one of the
// inputs, a symbolic link or a folder is never replaced; inputs must be regular files. The
// POSIX calls all live in OutputFiles.cpp and the Win32 ones in OutputFilesWin32.cpp; what
// both share is in OutputFile.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Removes the temporaries of unfinished outputs when the process is stopped by a signal,
// then ends it by that signal. Call once, early in main.
void InstallOutputCleanup();

// Before a file's bytes go to stdout: on Windows, where text lines end in CR LF, stdout
// then carries bytes as they are.
void BinaryStandardOutput();

// Whether stderr is a terminal (the progress bar is drawn only there).
bool StderrIsTerminal();

// What stands at a path, without following a symbolic link there.
enum class PathKind { Missing, Regular, Link, Folder, Other };
PathKind KindAt(const std::string& path);

// Opens an input for reading when it is a regular file (a link to one is fine); FIFOs,
// devices and folders are refused, so the tool never waits on them or reads without end.
// The input is remembered: no output may replace it. nullptr with `error` set.
std::FILE* OpenInput(const std::string& path, std::string& error);
// The same check and note without opening; the size of the file on success.
bool CheckInput(const std::string& path, uint64_t& size, std::string& error);

// True when `path` names an existing file that was opened as an input in this run.
bool IsAnInput(const std::string& path);
// True when the two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// One output, written to a temporary file beside its final name and renamed on Commit.
// "-" is standard output (written directly; Commit flushes it).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output never committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses (with `error` set) a target that is a link, a folder, something other than a
    // regular file, one of the inputs, or an existing file without `force`.
    bool Open(const std::string& path, bool force, std::string& error);
    // A scratch file in `folder` that is never committed (removed with the object, at exit and
    // on a signal); no final name is checked, so nothing planted there can refuse it.
    bool OpenScratch(const std::string& folder, std::string& error);
    std::FILE* Stream() const { return file_; }
    // Closes the stream of a scratch file, which stays until Discard or the object goes: a
    // reader on Windows cannot share a file that is still open for writing.
    bool Seal();
    // Where the bytes go until Commit.
    const std::string& TemporaryPath() const { return temporary_; }
    // Flushes, closes and renames into place; on any failure the temporary is removed.
    bool Commit(std::string& error);
    // Removes the temporary; nothing is left under the final name.
    void Discard();

private:
    // The platform's part: a new file named `prefix` and a few characters of its own, open
    // for writing (a scratch file private to the user), its slot claimed; and the rename of a
    // finished temporary to path_ (replacing only with force_).
    bool CreateTemporary(const std::string& prefix, bool scratch, std::string& error);
    bool MoveIntoPlace(std::string& error);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string temporary_;
    int slot_ = -1;
    bool force_ = false;
};

}  // namespace cli
