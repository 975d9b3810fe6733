/*
 * Turns the file operands of a command into real file names and runs the command on them.
 * RunOnFiles and RunOnFile expand first, then let TakeStandardInputs handle the result, and call
 * `run` last, so `run` sees the final names through the caller's own variables. Matches does the
 * work for both: it splits an operand into folder and last part, lists the folder and filters the
 * names itself. An empty result means that no file matched, and the callers report it.
 */
#include "FileOperands.h"

#include <algorithm>

#include "CliCommand.h"
#include "CliSupport.h"
#include "EntryNames.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace cli {
namespace {

#if defined(_WIN32)
// The -1 makes the count include the NUL: 1 means empty text and 0 a failed conversion, and both
// give "".
std::string Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return "";
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();  // the NUL
    return out;
}

std::wstring Wide(const std::string& text) {
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 1) return L"";
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), count);
    out.pop_back();
    return out;
}

// The names in a folder ("" for the current one), "." and ".." left out; each with whether
// it is hidden.
std::vector<std::pair<std::string, bool>> NamesIn(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> names;
    WIN32_FIND_DATAW found;
    // FindExInfoBasic: no short 8.3 names, which "*.CLA" would also match ("LONGER.CLAX").
    const HANDLE h = FindFirstFileExW(Wide(folder + "*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, 0);
    // A folder that cannot be listed looks like an empty one, so its pattern is reported as
    // matching nothing.
    if (h == INVALID_HANDLE_VALUE) return names;
    // The first find has already filled `found`, so the body runs before the next is asked for.
    do {
        const std::string name = Utf8(found.cFileName);
        if (name.empty() || name == "." || name == "..") continue;
        // System files count as hidden too.
        names.emplace_back(name, (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0);
    } while (FindNextFileW(h, &found) != 0);
    FindClose(h);
    return names;
}

bool HoldsWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Upper-cased A-Z, then the bytes: the order of the names in a listing, whatever file system.
bool NameOrder(const std::string& a, const std::string& b) {
    // Folding upwards puts "_" (0x5F) after the letters. The cast keeps bytes from 0x80 up after
    // ASCII.
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'a' && u <= 'z' ? u - 0x20 : u;
    };
    const auto before = [&](char x, char y) { return fold(x) < fold(y); };
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), before);
    const bool more = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), before);
    // Names equal but for case fall back to their bytes, so "A.CLA" comes before "a.CLA" and the
    // order stays strict, as std::sort requires.
    return less || (!more && a < b);
}
#endif

// The files `operand` stands for: itself when it is no pattern.
std::vector<std::string> Matches(const std::string& operand) {
#if defined(_WIN32)
    // The colon counts as a cut, so "C:*.CLA" lists "C:" and its matches keep that prefix.
    const size_t cut = operand.find_last_of("/\\:");
    const std::string folder = cut == std::string::npos ? "" : operand.substr(0, cut + 1);
    const std::string last = operand.substr(folder.size());
    // No check that the file exists: a plain name passes through and is left for the command to
    // open.
    if (!HoldsWildcard(last)) return {operand};
    std::vector<std::string> files;
    if (HoldsWildcard(folder)) return files;  // Windows has wildcards in a path's last part only
    for (const auto& [name, hidden] : NamesIn(folder)) {
        // A pattern starting with a dot can match only names that do, so a hidden file without one
        // is reached only by its full name.
        if ((hidden || name[0] == '.') && last[0] != '.') continue;
        // The search asked for everything; the pattern is applied here, in either case.
        if (MatchesName(name, last, true)) files.push_back(name);
    }
    std::sort(files.begin(), files.end(), NameOrder);
    for (std::string& file : files) file = folder + file;
    return files;
#else
    return {operand};
#endif
}

}  // namespace

bool ExpandFileOperands(std::vector<std::string>& operands) {
    std::vector<std::string> expanded;
    bool all = true;
    for (const std::string& operand : operands) {
        const std::vector<std::string> files = Matches(operand);
        if (files.empty()) {
            // The loop goes on, so every pattern without a match is reported in one run.
            Fail(operand, "no file matches");
            all = false;
        }
        expanded.insert(expanded.end(), files.begin(), files.end());
    }
    // Replaced even when the result is false, so the caller can still work on the files found. A
    // file matched by two operands stays in twice.
    operands = expanded;
    return all;
}

bool ExpandFileOperand(std::string& operand, const char* command) {
    const std::vector<std::string> files = Matches(operand);
    if (files.size() == 1) {
        operand = files[0];
        return true;
    }
    // `operand` keeps its pattern here, and the message tells none from too many.
    Fail(operand, files.empty() ? std::string("no file matches")
                                : "matches " + std::to_string(files.size()) + " files; " + command + " takes one");
    return false;
}

}  // namespace cli

namespace cli {

int RunOnFiles(std::vector<std::string>& files, const std::function<int()>& run) {
    const bool all = ExpandFileOperands(files);
    // With nothing left, `run` is not called at all.
    if (files.empty() || !TakeStandardInputs(files)) return kExitFailed;
    // A missing match raises a success to kExitFailed, while a higher status from `run` stands.
    return std::max(run(), all ? kExitOk : kExitFailed);
}

int RunOnFile(std::string& file, const char* command, const std::function<int()>& run) {
    // Standard input is touched only once the operand is settled.
    if (!ExpandFileOperand(file, command) || !TakeStandardInputs(file)) return kExitFailed;
    return run();
}

}  // namespace cli
