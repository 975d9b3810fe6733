// Loads a plug-in module by path at run time (dlopen natively, LoadLibrary on Win32; in
// WebAssembly the modules linked into the program, BuiltInModules.h) and finds its exports, the
// way a host does. Host-side code: ordinary C++.
#pragma once

#include <cstdint>
#include <string>

#include "HostContract.h"

// The exports, with the host's calling convention.
using GetPluginInfoFn = int32_t(WINAPI*)(int32_t infoIndex, char* buffer, int32_t bufferLength);
using IsSupportedFn = int32_t(WINAPI*)(const char* fileName, DWORD_PTR fileOrHead);
using GetArchiveInfoFn = int32_t(WINAPI*)(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* fileInfoArray);
using GetFileInfoFn = int32_t(WINAPI*)(const char* source, int32_t offsetOrLength, const char* wantedName, uint32_t flags, void* fileInfo);
using GetFileFn = int32_t(WINAPI*)(const char* source, int32_t position, HLOCAL* destination, uint32_t flags, ProgressCallback progress, LONG_PTR userData);
using GetPictureInfoFn = int32_t(WINAPI*)(const char* source, int32_t offsetOrLength, uint32_t flags, void* pictureInfo);
using GetPictureFn = int32_t(WINAPI*)(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock, HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData);

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    PluginModule(PluginModule&& other) noexcept;
    PluginModule& operator=(PluginModule&& other) noexcept;

    // Loads the module; false (with Error() set) when it cannot be loaded.
    bool Load(const std::string& path);
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // An export by its plain name, or nullptr.
    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Get(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }

    // GetPluginInfo entry infoIndex as a string ("" when absent).
    std::string Info(int32_t infoIndex) const;

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// File name of a plug-in module in this build: "archplug.SPI" on Win32, "archplug.so" natively.
std::string ModuleFileName(const std::string& baseName);
// The folder of the running program.
std::string ProgramDirectory();
// The folder of the module (program or shared library) that holds this code: where a library
// linked into a viewer's loader finds the plug-ins installed beside it.
std::string ThisModuleDirectory();
