// The names archive entries get as files: which names are safe to create inside a folder, the
// name a file really gets (Windows drops trailing dots and spaces), and when two names land in
// one file. Extraction, conversion and packing use the same rule and the same reasons.
#pragma once

#include <string>

namespace cli {

// Whether the rules of Windows names apply: the folder is on Windows (velmorin.exe), or the
// archive is being made for the Windows viewer that reads it (pack).
#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// An entry name as this system's text, what a file of it is called and how it is shown. Entry
// names are 8-bit text of no fixed code page: Linux takes the bytes as they are; velmorin.exe
// (whose text is UTF-8) takes a name that is valid UTF-8 as it stands and any other in the
// system's ANSI code page, which the Windows programs that wrote it used.
std::string EntryNameText(const std::string& name);

// Why a file of this name cannot be created inside the output folder, as the words in
// "unsafe entry name (WHY)"; "" when it can. One plain component: no separators, no drive
// colon, not "", "." or "..", no control characters; with `windows`, also no device name
// (CON, NUL, COM1, CONOUT$, ... with or without an extension) and not only dots and spaces.
std::string UnsafeNameReason(const std::string& name, bool windows = kWindowsNames);

// The name the file system gives a file created as `name`: on Windows without its trailing
// dots and spaces ("trail." and "trail " become "trail").
std::string NameOnDisk(const std::string& name, bool windows = kWindowsNames);

// Two output paths with the same key are one file: on Windows after trimming and with A-Z
// folded, as its file systems compare names.
std::string SameFileKey(const std::string& path, bool windows = kWindowsNames);

// An entry name against a name or a pattern of * (any run) and ? (any one byte), as unzip
// takes them; `ignoreCase` folds A-Z only.
bool MatchesName(const std::string& name, const std::string& pattern, bool ignoreCase);
bool IsPattern(const std::string& text);

}  // namespace cli
