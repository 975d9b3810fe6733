/*
 * Takes the program's own flags out of argv and leaves the others, in order, for Google Benchmark.
 * ParseSettings fills one global that CurrentSettings hands out by reference, so it has to run
 * before the settings are read and before benchmark::Initialize sees argv. Flags apply from left
 * to right: a size given after --velmorin_smoke replaces the smoke's.
 */
#include "BenchSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bench {
namespace {

Settings g_settings;

// The '=' must follow the name directly, so a flag without a value ends up as unknown. *value
// points into arg and is not a copy.
bool TakeValue(const char* arg, const char* name, const char** value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    *value = arg + n + 1;
    return true;
}

// Rejects text with no digits and text with anything after them, such as "64k".
bool ParseSize(const char* text, size_t* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return false;
    *out = static_cast<size_t>(v);
    return true;
}

}  // namespace

const Settings& CurrentSettings() { return g_settings; }

bool ParseSettings(int* argc, char** argv) {
    int kept = 1;
    bool ok = true;
    for (int k = 1; k < *argc; ++k) {
        const char* arg = argv[k];
        const char* value = nullptr;
        size_t number = 0;
        if (std::strcmp(arg, "--velmorin_smoke") == 0) {
            g_settings.smoke = true;
            g_settings.payloadBytes = 64 * 1024;
            g_settings.pictureSide = 64;
            g_settings.archiveSmallBytes = 1024;
            g_settings.archiveLargeBytes = 64 * 1024;
        } else if (std::strcmp(arg, "--velmorin_prepare") == 0) {
            g_settings.prepareOnly = true;
        } else if (TakeValue(arg, "--velmorin_payload_kib", &value)) {
            // ok comes last, so the value is parsed even after an earlier error, and that error is
            // kept.
            ok = ParseSize(value, &number) && number > 0 && ok;
            g_settings.payloadBytes = number * 1024;
        } else if (TakeValue(arg, "--velmorin_picture_side", &value)) {
            ok = ParseSize(value, &number) && number > 0 && number <= 16384 && ok;
            g_settings.pictureSide = static_cast<int>(number);
        } else if (TakeValue(arg, "--velmorin_archive_large_mib", &value)) {
            ok = ParseSize(value, &number) && number > 0 && number < 4000 && ok;
            g_settings.archiveLargeBytes = number * kMiB;
        } else if (TakeValue(arg, "--velmorin_groups", &value)) {
            g_settings.groups = value;
        } else if (TakeValue(arg, "--velmorin_cache", &value)) {
            g_settings.cacheDir = value;
        } else if (TakeValue(arg, "--velmorin_peak_picture", &value)) {
            g_settings.peakPicture = value;
        } else if (TakeValue(arg, "--velmorin_expand_file", &value)) {
            g_settings.expandFile = value;
        } else if (std::strncmp(arg, "--velmorin_", 11) == 0) {
            std::fprintf(stderr, "unknown flag %s\n", arg);
            ok = false;
        } else {
            // kept never passes k, so no argument is overwritten before it is read.
            argv[kept++] = argv[k];
        }
    }
    std::error_code ec;
    // The two child modes don't create the cache folder.
    if (g_settings.peakPicture.empty() && g_settings.expandFile.empty()) std::filesystem::create_directories(g_settings.cacheDir, ec);
    g_settings.cacheDir = std::filesystem::absolute(g_settings.cacheDir, ec).lexically_normal().string();
    *argc = kept;
    argv[kept] = nullptr;
    if (!ok) std::fprintf(stderr, "bad --velmorin_ flag value\n");
    return ok;
}

}  // namespace bench
