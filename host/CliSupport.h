// What the velmorin commands share: messages, reading inputs, creating outputs without
// replacing what exists unless asked.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "PluginSet.h"

namespace cli {

// "velmorin: SUBJECT: WHAT" on stderr, one line.
void Fail(const std::string& subject, const std::string& what);

bool ReadWholeFile(const std::string& path, host::Bytes& bytes, std::string& error);
// Up to 2048 bytes from the start of the file.
bool ReadHead(const std::string& path, host::Bytes& head, std::string& error);

// Creates `path` for writing; without `force` an existing file is refused. A symbolic link
// in its place is never followed. "-" is stdout. nullptr with `error` set on failure.
std::FILE* CreateOutput(const std::string& path, bool force, std::string& error);
// Closes what CreateOutput opened (stdout is flushed, not closed); false when the last
// writes failed.
bool FinishOutput(std::FILE* file, std::string& error);
// Writes `bytes` to a new file by the rules of CreateOutput.
bool WriteOutput(const std::string& path, const host::Bytes& bytes, bool force, std::string& error);

// "pics/A.CMP" -> "A"; "B" -> "B".
std::string Stem(const std::string& path);
// "pics/A.CMP" -> "CMP" (upper case); "" when there is none.
std::string Extension(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// Creates the folder and its parents; false with `error` set when it cannot.
bool MakeFolder(const std::string& folder, std::string& error);

// Loads the plug-ins or says why not.
bool LoadPlugins(host::PluginSet& plugins, const std::string& folder);

}  // namespace cli
