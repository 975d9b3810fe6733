// Entry names as files: nothing outside the current folder, and no device.
#include "OutputNames.h"

#include <cstddef>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// The serial and printer ports' numbers: 0 to 9, and the superscript digits 1, 2 and 3 as the
// ANSI code page spells them (B9, B2, B3), which current Windows also takes for ports.
bool IsPortDigit(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || b == 0xB9 || b == 0xB2 || b == 0xB3;
}

// Windows opens a device, not a file, for these names in any folder, in any case, whatever
// extension follows and with trailing spaces before it.
bool IsDeviceName(const char* component, size_t length) {
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    char upper[8] = {};
    if (base < 3 || base > 7) return false;
    for (size_t i = 0; i < base; ++i) upper[i] = UpperAscii(component[i]);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (std::strcmp(upper, device) == 0) return true;
    }
    const bool numbered = std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0;
    return numbered && base == 4 && IsPortDigit(upper[3]);
}

// Only dots and spaces, and at least two dots: ".." itself, and the spellings that Windows
// trims down to it.
bool IsParentComponent(const char* component, size_t length) {
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        if (component[i] == '.') {
            ++dots;
        } else if (component[i] != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

}  // namespace

bool IsSafeOutputName(const char* name) {
    if (name[0] == '\0' || IsSeparator(name[0])) return false;
    if (std::strchr(name, ':') != nullptr) return false;  // drives and alternate streams
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p != '\0' && !IsSeparator(*p)) continue;
        const auto length = static_cast<size_t>(p - component);
        if (IsParentComponent(component, length) || IsDeviceName(component, length)) return false;
        if (*p == '\0') return true;
        component = p + 1;
    }
}
