// Paths as the tool holds them, UTF-8 text on every system, and std::filesystem's paths. On
// Windows a path built from a plain std::string takes its bytes one by one as characters, so
// "café" would come back as "cafÃ©": every conversion goes through here.
#pragma once

#include <filesystem>
#include <string>

namespace cli {

inline std::filesystem::path FsPath(const std::string& text) { return std::filesystem::u8path(text); }

inline std::string PathText(const std::filesystem::path& path) { return path.u8string(); }

}  // namespace cli
