// Plug-in modules linked into the program itself, where there is no loader to open a module
// file (WebAssembly): each is its exports by name, which PluginModule hands out as a loaded
// module's would be. The program that links them in defines FindBuiltInModule.
#pragma once

#include <cstddef>
#include <string>

struct BuiltInExport {
    const char* name;
    void* address;
};

struct BuiltInModule {
    const char* fileName;  // what ModuleFileName gives for the module: "archplug.so"
    const BuiltInExport* exports;
    size_t exportCount;
};

// The module linked in under `fileName`, or nullptr.
const BuiltInModule* FindBuiltInModule(const std::string& fileName);
