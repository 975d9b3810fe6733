#include "RunVelmorin.h"

#include <cstdlib>
#include <filesystem>

#include "PluginModule.h"
#include "TestSupport.h"

#if defined(_WIN32)
#include <windows.h>
#else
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
    // Through the wide call: the test program's own code page is not UTF-8, velmorin.exe's is.
    std::wstring wide(command.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), static_cast<int>(wide.size())) - 1));
    r.exit = _wsystem(wide.c_str());
    r.rawOut = Text(out);
    r.rawErr = Text(err);
    // Bytes written to stdout (extract -p, convert -o -) come through untouched: the files
    // of our formats always hold NUL bytes, the tool's text never does.
    r.out = r.rawOut;
    if (r.out.find('\0') == std::string::npos) r.out = AsLinuxPrintsIt(r.out);
    r.err = AsLinuxPrintsIt(r.rawErr);
#else
    const std::string command = "cd '" + folder + "' && '" + ProgramDirectory() + "/velmorin' " + args + " >.out 2>.err";
    const int status = std::system(command.c_str());
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = r.rawOut = Text(out);
    r.err = r.rawErr = Text(err);
#endif
    return r;
}

}  // namespace testsupport
