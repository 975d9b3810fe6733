// Wildcards in file operands. A POSIX shell expands "*.CLA" before the program starts; cmd.exe
// and PowerShell hand it over as typed, and Windows programs expand it themselves. So on
// Windows an operand holding * or ? in its last part (no file name can hold either there)
// stands for the files of its folder that it matches, as these rules go: A-Z in either case,
// hidden files and names that begin with a dot only when named so, in name order. Elsewhere
// operands are taken as they are: a name there may hold a star.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

// Each pattern among `operands` replaced by the files it matches. A pattern that matches
// nothing is said ("velmorin: *.CLA: no file matches") and left out; false when one did.
bool ExpandFileOperands(std::vector<std::string>& operands);

// The same for an operand that names one file: false after saying that the pattern matches
// none, or more than `command` takes.
bool ExpandFileOperand(std::string& operand, const char* command);

// A command's run over its file operands: the patterns expanded, "-" taken from standard
// input, then `run`; a pattern that matched nothing makes the exit status 1 at least.
int RunOnFiles(std::vector<std::string>& files, const std::function<int()>& run);
int RunOnFile(std::string& file, const char* command, const std::function<int()>& run);

}  // namespace cli
