#include "CliSupport.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace cli {

void Fail(const std::string& subject, const std::string& what) {
    std::fprintf(stderr, "velmorin: %s: %s\n", subject.c_str(), what.c_str());
}

bool ReadWholeFile(const std::string& path, host::Bytes& bytes, std::string& error) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(in);
    if (!ok) error = std::string("cannot read: ") + std::strerror(errno);
    std::fclose(in);
    return ok;
}

bool ReadHead(const std::string& path, host::Bytes& head, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    head.assign(2048, 0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (in.bad()) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    head.resize(static_cast<size_t>(in.gcount()));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "is a folder";
        return false;
    }
    return true;
}

std::FILE* CreateOutput(const std::string& path, bool force, std::string& error) {
#if defined(_WIN32)
    // Bytes as they are, not text with CR added before each LF. (Windows: no O_NOFOLLOW; a
    // link there is made on purpose by an administrator, not planted by an archive.)
    if (path == "-") {
        _setmode(_fileno(stdout), _O_BINARY);
        return stdout;
    }
    const int flags = O_WRONLY | O_CREAT | O_BINARY | (force ? O_TRUNC : O_EXCL);
#else
    if (path == "-") return stdout;
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
#endif
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        error = errno == EEXIST ? "exists (use --force to replace it)" : std::string("cannot create: ") + std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::string("cannot create: ") + std::strerror(errno);
        close(fd);
    }
    return file;
}

bool FinishOutput(std::FILE* file, std::string& error) {
    const bool ok = file == stdout ? std::fflush(file) == 0 && !std::ferror(file) : !std::ferror(file) && std::fclose(file) == 0;
    if (!ok) error = std::string("cannot write: ") + std::strerror(errno);
    return ok;
}

bool WriteOutput(const std::string& path, const host::Bytes& bytes, bool force, std::string& error) {
    std::FILE* out = CreateOutput(path, force, error);
    if (out == nullptr) return false;
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool finished = FinishOutput(out, error);
    if (!wrote && finished) error = std::string("cannot write: ") + std::strerror(errno);
    return wrote && finished;
}

std::string Stem(const std::string& path) {
    std::string base = std::filesystem::path(path).filename().string();
    const size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string Extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

bool MakeFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        error = "cannot create the folder: " + (ec ? ec.message() : std::string("not a folder"));
        return false;
    }
    return true;
}

bool LoadPlugins(host::PluginSet& plugins, const std::string& folder) {
    if (plugins.Load(folder)) return true;
    std::fprintf(stderr, "velmorin: cannot load the plug-ins: %s (use --plugins DIR)\n", plugins.Error().c_str());
    return false;
}

}  // namespace cli
