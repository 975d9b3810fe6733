// What the velmorin commands share: messages, reading inputs (regular files only, "-" for
// standard input), outputs written completely or not at all, names and folders.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PluginSet.h"
#include "velmorin.h"

namespace cli {

// "velmorin: SUBJECT: WHAT" on stderr, one line. A subject that begins with the file that
// standard input was saved to is shown as "stdin".
void Fail(const std::string& subject, const std::string& what);
// That line, newline included, to print later (jobs that finish out of order keep theirs).
std::string FailLine(const std::string& subject, const std::string& what);
// The name messages use for an input path ("stdin" for "-").
std::string Shown(const std::string& path);

// Standard input, for the one input given as "-": saved once to a temporary file (removed
// at exit, and on a signal) whose path then stands for it. False with `error` set.
bool TakeStandardInput(std::string& path, std::string& error);
// The same for a command's inputs: the one given as "-" becomes that file; false after saying
// why it cannot.
bool TakeStandardInputs(std::string& input);
bool TakeStandardInputs(std::vector<std::string>& inputs);

// The whole file, at most kLargestSignedLength bytes (the plug-ins' lengths are signed 32-bit).
bool ReadWholeFile(const std::string& path, host::Bytes& bytes, std::string& error);
// Up to kHostHeadLength (2048) bytes from the start of the file.
bool ReadHead(const std::string& path, host::Bytes& head, std::string& error);

// Writes `bytes` to a new file by the rules of OutputFile (a temporary renamed into place;
// links, folders and inputs are never replaced, existing files only with `force`; "-" is stdout).
bool WriteOutput(const std::string& path, const host::Bytes& bytes, bool force, std::string& error);

// "pics/A.CMP" -> "A"; "B" -> "B".
std::string Stem(const std::string& path);
// "pics/A.CMP" -> "CMP" (upper case); "" when there is none.
std::string Extension(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// Creates the folder and its parents; false with `error` set when it cannot.
bool MakeFolder(const std::string& folder, std::string& error);

// Loads the plug-ins through the host core, or says why not (nullptr); `given` says the folder
// came from --plugins.
vel_plugins* LoadPlugins(const std::string& folder, bool given = false);

// An archive opened through the host core for a command that reads archives, under the
// commands' limits: its identity and its entry count; null after saying why it is not one.
using ArchiveHandle = std::unique_ptr<vel_file, decltype(&vel_close)>;
ArchiveHandle OpenArchive(const vel_plugins* plugins, const std::string& path, vel_info& info, size_t& count);

}  // namespace cli
