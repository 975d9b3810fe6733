// How names and paths go out. Archive entry names and file names are bytes from outside: on a
// terminal a control byte would retitle or clear it, or overwrite a line already shown, so
// every human-readable line shows them escaped; JSON carries them as JSON strings.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// `text` with control bytes escaped as `ls -b` shows them: \a \b \t \n \v \f \r, others (ESC,
// DEL, ...) as \ooo in octal, and the C1 controls U+0080 to U+009F written in UTF-8 likewise
// byte by byte. Everything else, backslashes included, stays as it is.
std::string Printable(const std::string& text);

// "1 byte", "2 bytes": a count with its noun.
std::string Counted(uint64_t count, const char* one, const char* many);

// Whether `text` is valid UTF-8 throughout (shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text);

// An archive entry name as a JSON string. Entry names are 8-bit text of no fixed code page:
// bytes from 0x80 are written as the Latin-1 characters of the same value.
std::string JsonName(const std::string& name);

// A path (or a message that holds one) as a JSON string. Paths are the system's bytes: valid
// UTF-8 goes out as itself; a byte that is not part of valid UTF-8 is written as the Latin-1
// character of the same value (\u0080 to \u00ff).
std::string JsonPath(const std::string& path);

}  // namespace cli
