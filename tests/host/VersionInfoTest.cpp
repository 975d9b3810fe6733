// The plug-in DLLs carry the version resource that Windows shows in a file's properties
// (Win32 only: read with version.dll under Wine, from the real .SPI files).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "PluginModule.h"

namespace {

std::string VersionString(const std::vector<char>& info, const char* field) {
    char* value = nullptr;
    UINT length = 0;
    // The block name is the language and code page in hex, US English (0409) and Windows 1252
    // (04E4). Strings stored under another pair are not found.
    const std::string query = std::string("\\StringFileInfo\\040904E4\\") + field;
    // A missing field gives an empty string, so the comparison in the test fails with the field's
    // text instead of reading through a null pointer.
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) return "";
    // The value points into info, so the text is copied out.
    return std::string(value);
}

TEST(VersionInfo, BothModulesNameTheProductVersionAndWhatTheyAre) {
    struct Module {
        const char* base;
        const char* describes;
    };
    for (const Module& m : {Module{"archplug", "archive"}, Module{"pictplug", "picture"}}) {
        SCOPED_TRACE(m.base);
        const std::string path = ProgramDirectory() + "\\" + ModuleFileName(m.base);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << path << " has no version resource";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block is the fixed binary part. The pointer leads into info, which must stay
        // alive and unchanged while fixed is used.
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        // The major number is in the upper 16 bits, the minor in the lower: 1.2 would be
        // 0x00010002.
        EXPECT_EQ(fixed->dwFileVersionMS, (DWORD{VELMORIN_VERSION_MAJOR} << 16) | VELMORIN_VERSION_MINOR);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

        EXPECT_EQ(VersionString(info, "ProductName"), "VELMORIN plug-ins");
        EXPECT_EQ(VersionString(info, "FileVersion"), VELMORIN_VERSION);
        EXPECT_EQ(VersionString(info, "OriginalFilename"), std::string(m.base) + ".SPI");
        EXPECT_NE(VersionString(info, "FileDescription").find(m.describes), std::string::npos);
    }
}

}  // namespace
