#include "RunVelmorin.h"

#include <cstdlib>
#include <filesystem>

#include "PluginModule.h"
#include "TestSupport.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace testsupport {
namespace {

std::string Text(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

#if defined(_WIN32)
std::string AsLinuxPrintsIt(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\\' ? '/' : text[i];
    }
    return out;
}
#endif

}  // namespace

Outcome RunVelmorin(const std::string& folder, const std::string& args) {
    const std::string out = (std::filesystem::path(folder) / ".out").string();
    const std::string err = (std::filesystem::path(folder) / ".err").string();
    Outcome r;
#if defined(_WIN32)
    // cmd.exe: the whole line in one more pair of quotes, as cmd /c takes it.
    const std::string command = "\"cd /d \"" + folder + "\" && \"" + ProgramDirectory() + "\\velmorin.exe\" " + args +
                                " >.out 2>.err\"";
    r.exit = std::system(command.c_str());
    // Bytes written to stdout (extract -p, convert -o -) come through untouched: the files
    // of our formats always hold NUL bytes, the tool's text never does.
    r.out = Text(out);
    if (r.out.find('\0') == std::string::npos) r.out = AsLinuxPrintsIt(r.out);
    r.err = AsLinuxPrintsIt(Text(err));
#else
    const std::string command = "cd '" + folder + "' && '" + ProgramDirectory() + "/velmorin' " + args + " >.out 2>.err";
    const int status = std::system(command.c_str());
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Text(out);
    r.err = Text(err);
#endif
    return r;
}

}  // namespace testsupport
