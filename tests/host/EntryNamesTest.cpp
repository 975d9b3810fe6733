// Names from outside: which entry names become files (on Linux and by Windows' rules), the
// name Windows really creates, when two names are one file, and how names are shown on a
// terminal and in JSON.
#include <gtest/gtest.h>

#include <string>

#include "EntryNames.h"
#include "TextOutput.h"

namespace {

using cli::UnsafeNameReason;

constexpr const char* kLeaves = "it would leave the folder";
constexpr const char* kNoFile = "it names no file";
constexpr const char* kControl = "it holds control characters";

TEST(EntryNames, UnsafeNamesAreRefusedWithTheirReason) {
    struct Row {
        std::string name;
        std::string posix, windows;  // the reason, "" for a safe name
    };
    const Row rows[] = {
        {"PLAIN.TXT", "", ""},
        {"caf\xC3\xA9.CP2", "", ""},
        {"WITH SPACE", "", ""},
        {"", kNoFile, kNoFile},
        {".", kNoFile, kNoFile},
        {"..", kLeaves, kLeaves},
        {"../ESCAPE", kLeaves, kLeaves},
        {"/tmp/ABS", kLeaves, kLeaves},
        {"..\\UP", kLeaves, kLeaves},
        {"C:X", kLeaves, kLeaves},
        {"ADS:stream", kLeaves, kLeaves},
        {"\x1b]0;owned\x07", kControl, kControl},
        {"A\rB", kControl, kControl},
        {std::string("NUL\0X", 5), kControl, kControl},
        {"DEL\x7F", kControl, kControl},
        // Windows opens a device for these, whatever the extension and case.
        {"CON", "", "CON is a device on Windows"},
        {"con.txt", "", "con is a device on Windows"},
        {"NUL.TAR.GZ", "", "NUL is a device on Windows"},
        {"AUX", "", "AUX is a device on Windows"},
        {"PRN .X", "", "PRN  is a device on Windows"},
        {"CONOUT$", "", "CONOUT$ is a device on Windows"},
        {"conin$", "", "conin$ is a device on Windows"},
        {"COM1", "", "COM1 is a device on Windows"},
        {"LPT9.LOG", "", "LPT9 is a device on Windows"},
        {"COM\xB9", "", "COM\xB9 is a device on Windows"},
        {"LPT\xC2\xB2", "", "LPT\xC2\xB2 is a device on Windows"},
        {"COM10", "", ""},
        {"CONSOLE", "", ""},
        {"NULL.TXT", "", ""},
        {"XCON", "", ""},
        // Names Windows trims to nothing.
        {"...", "", kNoFile},
        {" ", "", kNoFile},
        {"trail.", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(cli::Printable(row.name));
        EXPECT_EQ(UnsafeNameReason(row.name, false), row.posix);
        EXPECT_EQ(UnsafeNameReason(row.name, true), row.windows);
    }
}

TEST(EntryNames, WindowsTrimsAndFoldsWhereTwoNamesAreOneFile) {
    EXPECT_EQ(cli::NameOnDisk("trail.", true), "trail");
    EXPECT_EQ(cli::NameOnDisk("trail . .", true), "trail");
    EXPECT_EQ(cli::NameOnDisk("a.b", true), "a.b");
    EXPECT_EQ(cli::NameOnDisk("trail.", false), "trail.");
    EXPECT_EQ(cli::SameFileKey("out/trail.", true), cli::SameFileKey("out/TRAIL", true));
    EXPECT_EQ(cli::SameFileKey("out\\Pic.png", true), cli::SameFileKey("out\\PIC.PNG", true));
    EXPECT_NE(cli::SameFileKey("out/trail.", false), cli::SameFileKey("out/trail", false));
    EXPECT_NE(cli::SameFileKey("out/Pic.png", false), cli::SameFileKey("out/PIC.PNG", false));
    // Only the last component is trimmed: the folder is the user's.
    EXPECT_NE(cli::SameFileKey("a./x", true), cli::SameFileKey("a/x", true));
}

TEST(TextOutput, ControlBytesAreShownEscapedAndNothingElse) {
    struct Row {
        std::string text, shown;
    };
    const Row rows[] = {
        {"PLAIN.TXT", "PLAIN.TXT"},
        {"C:\\dir\\A.CLA", "C:\\dir\\A.CLA"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE9t\xE9", "\xE9t\xE9"},  // a code page's bytes stay for the terminal to show
        {"\x1b]0;owned\x07", "\\033]0;owned\\a"},
        {"A\rB\nC\tD\bE\fF\vG", "A\\rB\\nC\\tD\\bE\\fF\\vG"},
        {std::string("Z\0Z", 3), "Z\\000Z"},
        {"\x7F", "\\177"},
        {"\xC2\x9B" "2J", "\\302\\2332J"},  // CSI as a UTF-8 C1 control
        {"\xC2\xA0", "\xC2\xA0"},           // no-break space is text
        {"\xC2", "\xC2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(cli::Printable(row.text), row.shown);
    }
}

TEST(TextOutput, JsonKeepsUtf8PathsAndLatin1Names) {
    struct Row {
        std::string bytes, path, name;
    };
    const Row rows[] = {
        {"A.CLA", "\"A.CLA\"", "\"A.CLA\""},
        {"q\"b\\", "\"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
        {"\x1b\n", "\"\\u001b\\u000a\"", "\"\\u001b\\u000a\""},
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"", "\"\\u00c3\\u00a9t\\u00c3\\u00a9\""},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\"",
         "\"\\u00e2\\u0082\\u00ac\\u00f0\\u009f\\u0098\\u0080\""},
        // Bytes that are not UTF-8: a lone byte, a cut sequence, an overlong form, a surrogate,
        // past U+10FFFF.
        {"\xE9t\xE9", "\"\\u00e9t\\u00e9\"", "\"\\u00e9t\\u00e9\""},
        {"\xE2\x82", "\"\\u00e2\\u0082\"", "\"\\u00e2\\u0082\""},
        {"\xC0\xAF", "\"\\u00c0\\u00af\"", "\"\\u00c0\\u00af\""},
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\"", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(cli::JsonPath(row.bytes), row.path);
        EXPECT_EQ(cli::JsonName(row.bytes), row.name);
    }
}

}  // namespace
