#include "FuzzSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIN_HAVE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang answers through __has_feature, GCC through this macro. Defining the name twice with the
// same value is allowed.
#define VELMORIN_HAVE_ASAN 1
#endif
#if defined(VELMORIN_HAVE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace fuzzharness {

void Fail(const char* rule, const char* file, int line) {
    std::fprintf(stderr, "\n*** broken rule: %s (%s:%d)\n", rule, file, line);
    std::fflush(stderr);
    std::abort();
}

void Poison(const uint8_t* from, const uint8_t* to) {
#if defined(VELMORIN_HAVE_ASAN)
    // An empty or reversed range is skipped, since the unsigned difference would otherwise become
    // a huge length.
    if (to > from) ASAN_POISON_MEMORY_REGION(from, static_cast<size_t>(to - from));
#else
    (void)from;
    (void)to;
#endif
}

void Unpoison(const uint8_t* from, const uint8_t* to) {
#if defined(VELMORIN_HAVE_ASAN)
    if (to > from) ASAN_UNPOISON_MEMORY_REGION(from, static_cast<size_t>(to - from));
#else
    (void)from;
    (void)to;
#endif
}

namespace {

// The caller passes its own static module, so the returned reference stays valid for the life of
// the process.
const PluginModule& LoadOnce(const char* baseName, PluginModule& module) {
    if (!module.Loaded()) {
        const std::string path = ProgramDirectory() + "/" + ModuleFileName(baseName);
        if (!module.Load(path)) {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), module.Error().c_str());
            std::abort();
        }
    }
    return module;
}

std::string BaseFolder() {
    static const std::string base = [] {
        struct stat st {};
        std::string root = "/dev/shm";
        // Memory-backed storage is preferred because files are rewritten for each input; it must
        // be a writable directory, else TMPDIR or /tmp serves.
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(root.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        // The process id keeps parallel fuzz processes out of each other's files.
        std::string dir = root + "/velmorin-fuzz-" + std::to_string(getpid());
        // Parents come first, as mkdir makes one level at a time.
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/out").c_str(), 0700);
        mkdir((dir + "/out/work").c_str(), 0700);
        return dir;
    }();
    return base;
}

}  // namespace

const PluginModule& ArchPlug() {
    static PluginModule module;
    return LoadOnce("archplug", module);
}

const PluginModule& PictPlug() {
    static PluginModule module;
    return LoadOnce("pictplug", module);
}

void Prepare() {
    ArchPlug();
    PictPlug();
    WorkFolder();
}

std::string ScratchFile(const char* name) { return BaseFolder() + "/" + name; }
std::string WorkFolder() { return BaseFolder() + "/out/work"; }
std::string OutsideFolder() { return BaseFolder() + "/out"; }

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "the scratch file can be written");
    // Empty input skips fwrite and leaves an empty file, because "wb" has already truncated the
    // previous one.
    if (size != 0) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size, "the scratch file takes the input");
    std::fclose(f);
}

Bytes ReadFile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, so callers cannot tell the two apart.
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void EnterWorkFolder() {
    // The result is remembered: a failed chdir is not retried.
    static const bool entered = [] { return chdir(WorkFolder().c_str()) == 0; }();
    FUZZ_CHECK(entered, "the work folder can be entered");
}

std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

void EmptyFolder(const std::string& folder) {
    // Names are collected before the first removal, so the folder does not change while it is
    // read. unlink leaves subfolders, so emptying the outside folder keeps the work folder.
    for (const std::string& name : EntriesOf(folder)) unlink((folder + "/" + name).c_str());
}

Held HeldNow() {
    return Held{standin::OpenFileHandles(), standin::OpenLzHandles(), standin::LiveLocalBlocks(),
                standin::LockedLocalBlocks(), standin::LiveWorkBuffers()};
}

ArmedFault ArmFault(uint8_t kindByte, uint8_t nthByte) {
    // Half the inputs run without a fault; the rest spread over the refusable calls.
    static const standin::Fault kFaults[] = {
        standin::Fault::CreateFile, standin::Fault::ReadFile,   standin::Fault::WriteFile,
        standin::Fault::ShortWrite, standin::Fault::LocalAlloc, standin::Fault::LocalLock,
        standin::Fault::LzOpenFile, standin::Fault::WorkBuffer,
    };
    constexpr unsigned kKinds = sizeof kFaults / sizeof kFaults[0];
    ArmedFault a;
    // Clearing comes first so that an input without a fault does not inherit the previous one's.
    standin::ClearFaults();
    if (kindByte < 0x80) return a;
    a.armed = true;
    // The 128 armed values spread evenly, 16 per kind: 0x8A gives 10 % 8 = 2, WriteFile.
    // Reordering the table changes what saved inputs arm.
    a.fault = kFaults[(kindByte - 0x80u) % kKinds];
    // Between 1 and 6: byte 13 gives 1 + 1, the second such call.
    a.nth = 1 + nthByte % 6;
    standin::FailNth(a.fault, a.nth);
    return a;
}

void DisarmFaults() { standin::ClearFaults(); }

bool IsArchiveInfoCode(int32_t r) { return r == 0 || r == 1 || r == 2 || r == 4 || r == 5 || r == 6; }
bool IsFileInfoCode(int32_t r) { return r == 0 || r == 1 || r == 2 || r == 3 || r == 5 || r == 6; }
bool IsGetFileCode(int32_t r) { return r == 0 || r == 1 || r == 2 || r == 4 || r == 5 || r == 6; }
bool IsPictureInfoCode(int32_t r) { return r == 0 || r == 1 || r == 2; }
bool IsPictureCode(int32_t r) { return r == 0 || r == 1 || r == 2 || r == 4 || r == 5 || r == 8; }

Bytes TakeBlock(HLOCAL block) {
    bool locked = true;
    Bytes out = hostside::TakeBlock(block, &locked);
    FUZZ_CHECK(locked, "a block handed to the host can be locked");
    return out;
}

}  // namespace fuzzharness
