/*
 * Decides which archive entry names may become files, what those files are really called, and
 * which names a user's pattern picks. UnsafeNameReason is the gate: it tests the name as given,
 * then, under Windows rules, what NameOnDisk leaves of it and whether IsDeviceName knows it.
 * SameFileKey builds on the same trimming, so both agree on the final name. The code keeps no
 * state. Letter folding covers a-z only, so the result does not depend on a locale.
 */
#include "EntryNames.h"

#include <cstddef>
#include <string>

#include "TextOutput.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace cli {
namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Only `text` is folded, so `word` must be given in capitals. The last test refuses a longer text:
// "CONX" is not "CON".
bool EqualsFolded(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (i >= text.size() || FoldAscii(text[i]) != word[i]) return false;
    return i == text.size();
}

// Windows opens a device for these names whatever extension follows (up to its first dot) and
// whatever spaces stand before that dot. COM and LPT take the digits 0-9 and the superscripts
// 1, 2 and 3, as single ANSI bytes or in UTF-8.
bool IsDeviceName(const std::string& name) {
    // A name without a dot is taken whole. "com1 .txt" gives "com1 ", then "com1", which is a
    // device.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualsFolded(base, device)) return true;
    // Below four bytes there is no unit to look at: plain "COM" is an ordinary name, and so is
    // "COM10", whose unit is two digits.
    if (base.size() < 4 || !(EqualsFolded(base.substr(0, 3), "COM") || EqualsFolded(base.substr(0, 3), "LPT"))) return false;
    const std::string unit = base.substr(3);
    if (unit.size() == 1) return (unit[0] >= '0' && unit[0] <= '9') || unit == "\xB9" || unit == "\xB2" || unit == "\xB3";
    return unit == "\xC2\xB9" || unit == "\xC2\xB2" || unit == "\xC2\xB3";
}

bool FoldedEqual(char a, char b, bool ignoreCase) { return ignoreCase ? FoldAscii(a) == FoldAscii(b) : a == b; }

}  // namespace

std::string EntryNameText(const std::string& name) {
#if defined(_WIN32)
    // Plain ASCII is valid UTF-8 and leaves here too. An empty name must not go on, as the
    // conversion fails on length 0.
    if (name.empty() || IsUtf8(name)) return name;
    // The system's own ANSI code page: the process's is UTF-8 (velmorin.manifest).
    DWORD page = CP_ACP;
    // LOCALE_RETURN_NUMBER stores a DWORD in the text buffer, so its size is given as two WCHARs.
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(WCHAR)) == 0 || page == CP_UTF8)
        page = 1252;
    const int length = static_cast<int>(name.size());
    // Each conversion is called twice, first to measure and then to fill. The length is explicit,
    // so no NUL is counted or has to be removed.
    const int wide = MultiByteToWideChar(page, 0, name.data(), length, nullptr, 0);
    if (wide <= 0) return name;
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(page, 0, name.data(), length, text.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return name;
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
#else
    return name;
#endif
}

bool IsPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool MatchesName(const std::string& name, const std::string& pattern, bool ignoreCase) {
    // Iterative wildcard match: on a mismatch, let the last * take one more byte.
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested before a literal match; otherwise a star in the name would use up the
        // pattern's star as a plain character.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldedEqual(pattern[p], name[n], ignoreCase))) {
            ++p, ++n;
        } else if (starP != std::string::npos) {
            // Only the last star is retried. For "aab" against "*ab", the first try fails at the
            // second a; the star then takes one a and "ab" fits.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match nothing, so "a*" accepts "a"; other leftovers mean the name was too
    // short.
    return p == pattern.size();
}

std::string UnsafeNameReason(const std::string& name, bool windows) {
    if (name.empty() || name == ".") return "it names no file";
    if (name == "..") return "it would leave the folder";
    // Both slashes and the colon are refused whatever `windows` says.
    for (char ch : name)
        if (ch == '/' || ch == '\\' || ch == ':') return "it would leave the folder";
    // Without the cast, bytes from 0x80 up could be negative as char and count as control
    // characters.
    for (char ch : name)
        if (const auto c = static_cast<unsigned char>(ch); c < 0x20 || c == 0x7F) return "it holds control characters";
    if (windows) {
        // Catches names such as "..." or a single space, which trim to nothing.
        if (NameOnDisk(name, true).empty()) return "it names no file";
        if (IsDeviceName(name)) return name.substr(0, name.find('.')) + " is a device on Windows";
    }
    return "";
}

std::string NameOnDisk(const std::string& name, bool windows) {
    if (!windows) return name;
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
    return name.substr(0, end);
}

std::string SameFileKey(const std::string& path, bool windows) {
    if (!windows) return path;
    // Only the last component can end in what Windows trims: the folders came from the user.
    const size_t slash = path.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // With Windows rules "out/Trail." and "out/trail" both give "OUT/TRAIL".
    std::string key = path.substr(0, start) + NameOnDisk(path.substr(start), true);
    for (char& c : key) c = FoldAscii(c);
    return key;
}

}  // namespace cli
