/*
 * Loads a plug-in module, looks up its exports and finds the folders of this module and of the
 * program, with separate branches for Windows, WebAssembly and systems with dlopen. A PluginModule
 * owns at most one handle: Load replaces it, Symbol and Info search it, and the destructor
 * releases it, so an address from Symbol must not outlive it.
 */
#include "PluginModule.h"

#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <cstring>

#include "BuiltInModules.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

PluginModule::~PluginModule() {
    // A moved-from object holds null and releases nothing. Under WebAssembly the handle points to
    // a linked-in module, so there is nothing to unload.
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#elif !defined(__EMSCRIPTEN__)
    dlclose(handle_);
#endif
}

PluginModule::PluginModule(PluginModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_)) {}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
    if (this != &other) {
        // old takes the present handle and releases it at the end of this block. Without the self
        // test above, moving an object onto itself would unload its library and leave it empty.
        PluginModule old(std::move(*this));
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool PluginModule::Load(const std::string& path) {
    *this = PluginModule();
    // The assignment above has already released any earlier module and cleared its error, so a
    // failed Load does not bring the old module back.
    path_ = path;
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) error_ = "cannot load module (error " + std::to_string(GetLastError()) + ")";
#elif defined(__EMSCRIPTEN__)
    // WebAssembly has no module loader: the plug-ins are linked in, found by their file name.
    const size_t slash = path.find_last_of('/');
    handle_ = const_cast<BuiltInModule*>(FindBuiltInModule(slash == std::string::npos ? path : path.substr(slash + 1)));
    if (handle_ == nullptr) error_ = "no such module is linked in";
#else
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the plug-in's symbols from serving libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message once read, so it is called once and the result kept.
        const char* why = dlerror();
        error_ = why != nullptr ? why : "cannot load module";
    }
#endif
    return handle_ != nullptr;
}

void* PluginModule::Symbol(const char* name) const {
    // A null handle must not reach dlsym: on Linux it equals RTLD_DEFAULT and would search the
    // whole program.
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#elif defined(__EMSCRIPTEN__)
    const auto* module = static_cast<const BuiltInModule*>(handle_);
    for (size_t i = 0; i < module->exportCount; ++i)
        if (std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].address;
    return nullptr;
#else
    return dlsym(handle_, name);
#endif
}

std::string PluginModule::Info(int32_t infoIndex) const {
    auto getInfo = Get<GetPluginInfoFn>("GetPluginInfo");
    if (getInfo == nullptr) return {};
    std::vector<char> buffer(4096, '\0');
    int32_t n = getInfo(infoIndex, buffer.data(), static_cast<int32_t>(buffer.size()));
    // The plug-in's return value is the text's length; zero or less is treated as no information.
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string ModuleFileName(const std::string& baseName) {
#if defined(_WIN32)
    return baseName + ".SPI";
#else
    return baseName + ".so";
#endif
}

namespace {

std::string FolderOf(const std::string& s) {
    const size_t slash = s.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

}  // namespace

#if !defined(__EMSCRIPTEN__)
// An address inside this module, to ask the loader which module that is.
const char kInThisModule = 0;
#endif

std::string ThisModuleDirectory() {
#if defined(__EMSCRIPTEN__)
    return ".";  // the plug-ins are inside the program: a folder names nothing
#elif defined(_WIN32)
    HMODULE self = nullptr;
    char path[MAX_PATH] = {};
    // The first flag makes the loader read the argument as an address instead of a name; the
    // second leaves the reference count alone, so no FreeLibrary is owed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            &kInThisModule, &self))
        return ProgramDirectory();
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so it is not used.
    return n > 0 && n < MAX_PATH ? FolderOf(std::string(path, n)) : ProgramDirectory();
#else
    Dl_info info{};
    if (dladdr(&kInThisModule, &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] != '/')
        return ProgramDirectory();  // the program itself (dladdr names it as it was started)
    return FolderOf(info.dli_fname);
#endif
}

std::string ProgramDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
#elif defined(__EMSCRIPTEN__)
    std::string s = ".";
#else
    std::vector<char> path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink writes no terminating zero, so n sets the length. On failure "." has no slash, and
    // FolderOf returns "." again.
    std::string s = n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string(".");
#endif
    return FolderOf(s);
}
