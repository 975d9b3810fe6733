/*
 * Maps target names to the functions that run them, in one constant table. `Targets` hands out the
 * whole table for listing, and `FindTarget` searches it for one name.
 */
#include <cstring>

#include "FuzzHarness.h"

namespace fuzzharness {

namespace {
// The names equal the folder names the seed writer uses, so a rename has to be made in both.
const Target kTargets[] = {
    {"expand_lzss", ExpandLzssTarget},
    {"recognize_archive", RecognizeArchiveTarget},
    {"recognize_picture", RecognizePictureTarget},
    {"expand_pixel_stream", ExpandPixelStreamTarget},
    {"standin_lz32", StandInLz32Target},
    {"get_archive_info_memory", GetArchiveInfoMemoryTarget},
    {"get_file_info_memory", GetFileInfoMemoryTarget},
    {"get_file_memory", GetFileMemoryTarget},
    {"archive_file", ArchiveFileTarget},
    {"get_picture_info_memory", GetPictureInfoMemoryTarget},
    {"get_picture_memory", GetPictureMemoryTarget},
    {"picture_file", PictureFileTarget},
    {"picture_input", PictureInputTarget},
    {"core", CoreTarget},
    {"core_encode", CoreEncodeTarget},
};
}  // namespace

const Target* Targets(size_t* count) {
    *count = sizeof kTargets / sizeof kTargets[0];
    // The table is static, so the pointer stays valid and is not to be freed.
    return kTargets;
}

// The match is exact, case included; an unknown name gives null, which the caller must check
// before calling.
Harness FindTarget(const char* name) {
    for (const Target& t : kTargets) {
        if (std::strcmp(t.name, name) == 0) return t.run;
    }
    return nullptr;
}

}  // namespace fuzzharness
