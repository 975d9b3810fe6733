// What the page calls in the host core (velmorin.h), compiled into one WebAssembly module with
// both plug-ins. Files, pictures and blocks are numbered handles; every answer is one line of
// JSON, so that the page reads no record of the core's and words no error itself: a failure is
// {"ok":false,"status":...,"message":...} with the core's message. The answer is valid until
// the next call.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "EntryNames.h"
#include "TextOutput.h"
#include "velmorin.h"

namespace {

// The page's limits: what a picture costs in the module's memory (4 GiB at most) at the peak
// of a decode into RGBA rows is about 7 bytes a pixel (the plug-in's 24-bit bits block and the
// rows), and the page holds another 8 (its copy and the canvas), so 128 Mpixel stays near 2 GB
// in all (and below the 256 Mpixel of Chromium's largest canvas); files, entries and expanded
// SZDD content up to 1 GiB; the slots of any archive a person collects; the gallery looks at
// the heads of the first 256 entries.
vel_limits PageLimits() {
    vel_limits limits{};
    limits.max_pixels = uint64_t{128} << 20;
    limits.max_read_bytes = uint64_t{1} << 30;
    limits.max_expanded_bytes = uint64_t{1} << 30;
    limits.max_slots = 65536;
    limits.max_entries_examined = 256;
    return limits;
}

const char* StatusName(vel_status status) {
    switch (status) {
        case VEL_OK: return "ok";
        case VEL_ERR_ARGUMENT: return "argument";
        case VEL_ERR_PLUGINS: return "plugins";
        case VEL_ERR_OPEN: return "open";
        case VEL_ERR_NOT_OURS: return "not-ours";
        case VEL_ERR_KIND: return "kind";
        case VEL_ERR_LIMIT: return "limit";
        case VEL_ERR_PLUGIN: return "plugin";
        case VEL_ERR_CUT: return "cut";
        case VEL_ERR_CANCELLED: return "cancelled";
        case VEL_ERR_MEMORY: return "memory";
        case VEL_ERR_EMPTY: return "empty";
    }
    return "unknown";
}

// One JSON object, field by field. Text from the core (messages, entry names, formats) is
// 8-bit: each byte from 0x80 goes out as the Latin-1 character of its value, as `velmorin list
// --json` writes entry names.
class Json {
public:
    Json& Text(const char* key, const std::string& value) { return Key(key).Raw(cli::JsonName(value)); }
    Json& Number(const char* key, uint64_t value) { return Key(key).Raw(std::to_string(value)); }
    Json& Number(const char* key, int64_t value) { return Key(key).Raw(std::to_string(value)); }
    Json& Flag(const char* key, bool value) { return Key(key).Raw(value ? "true" : "false"); }
    Json& Array(const char* key, const std::vector<Json>& items) {
        Key(key).Raw("[");
        for (size_t i = 0; i < items.size(); ++i) Raw(i > 0 ? "," : "").Raw(items[i].Done());
        return Raw("]");
    }
    std::string Done() const { return text_ + "}"; }

private:
    Json& Key(const char* key) {
        text_ += text_.size() > 1 ? ",\"" : "\"";
        text_ += key;
        text_ += "\":";
        return *this;
    }
    Json& Raw(const std::string& s) {
        text_ += s;
        return *this;
    }
    std::string text_ = "{";
};

std::string answer;  // the last answer, which the page reads before its next call

const char* Answer(const Json& json) {
    answer = json.Done();
    return answer.c_str();
}

const char* Failure(const vel_error& error) {
    return Answer(Json().Flag("ok", false).Text("status", StatusName(error.status)).Text("message", error.message));
}

const vel_plugins* Plugins(vel_error& error) {
    static vel_plugins* plugins = vel_plugins_load(nullptr, &error);
    return plugins;
}

// What the page holds, by number: opened files, decoded pictures, entries read whole.
struct Held {
    vel_file* file = nullptr;
    vel_image* image = nullptr;
    void* bytes = nullptr;
};
std::map<uint32_t, Held> held;
uint32_t nextHandle = 1;

uint32_t Hold(Held h) {
    held[nextHandle] = h;
    return nextHandle++;
}

vel_file* FileOf(uint32_t handle) {
    const auto it = held.find(handle);
    return it != held.end() ? it->second.file : nullptr;
}

Json PictureFacts(const vel_info& info) {
    return Json()
        .Text("kind", "picture")
        .Text("format", info.format)
        .Flag("szdd", info.szdd != 0)
        .Number("width", int64_t{info.width})
        .Number("height", int64_t{info.height})
        .Number("depth", int64_t{info.depth})
        .Text("shortfall", info.shortfall);
}

// The progress of a decode, to the page's onProgress(rows done, rows in all); true stops it.
EM_JS(int, ReportProgress, (int32_t done, int32_t total), {
    return Module.onProgress && Module.onProgress(done, total) ? 1 : 0;
});

int OnRows(void*, int32_t done, int32_t total) { return ReportProgress(done, total); }

// Why an entry name cannot be a file of its own where a zip of the entries is unpacked (on
// Windows too), or "".
// (The core's rules themselves: vel_unsafe_name_reason keeps its answer per thread, which this
// module, built without threads, cannot link.)
std::string Unsafe(const char* name) { return cli::UnsafeNameReason(name, true); }

}  // namespace

extern "C" {

// Opens `size` bytes (copied) under the page's limits and tells what they are: a picture's
// facts, or an archive's entries with whether each is whole and why its name is unsafe.
EMSCRIPTEN_KEEPALIVE const char* page_open(const uint8_t* bytes, size_t size, const char* name) {
    vel_error error{};
    const vel_plugins* plugins = Plugins(error);
    if (plugins == nullptr) return Failure(error);
    const vel_limits limits = PageLimits();
    vel_file* file = vel_open_memory(plugins, bytes, size, name, &limits, &error);
    if (file == nullptr) return Failure(error);
    vel_info info{};
    if (vel_identify(file, &info, &error) != VEL_OK) {
        vel_close(file);
        return Failure(error);
    }
    if (info.kind == VEL_KIND_PICTURE)
        return Answer(PictureFacts(info).Flag("ok", true).Number("file", uint64_t{Hold({file})}));
    std::vector<Json> entries;
    for (size_t i = 0; i < info.entries; ++i) {
        vel_entry e{};
        if (vel_entry_at(file, i, &e, &error) != VEL_OK) {
            vel_close(file);
            return Failure(error);
        }
        entries.push_back(Json()
                              .Text("name", e.name)
                              .Number("size", uint64_t{e.size})
                              .Number("position", uint64_t{e.position})
                              .Number("present", e.present)
                              .Flag("whole", e.whole != 0)
                              .Text("unsafe", Unsafe(e.name)));
    }
    return Answer(Json()
                      .Flag("ok", true)
                      .Number("file", uint64_t{Hold({file})})
                      .Text("kind", "archive")
                      .Text("format", info.format)
                      .Flag("szdd", info.szdd != 0)
                      .Number("cut", uint64_t{info.cut_entries})
                      .Array("entries", entries));
}

// The pictures of an archive for its gallery: each of the first max_entries_examined entries
// is told by its head only.
EMSCRIPTEN_KEEPALIVE const char* page_gallery(uint32_t handle) {
    vel_error error{};
    vel_file* archive = FileOf(handle);
    size_t count = 0;
    if (vel_entry_count(archive, &count, &error) != VEL_OK) return Failure(error);
    const size_t examined = std::min<size_t>(count, PageLimits().max_entries_examined);
    std::vector<Json> pictures;
    for (size_t i = 0; i < examined; ++i) {
        vel_entry e{};
        vel_kind kind = VEL_KIND_NONE;
        if (vel_entry_at(archive, i, &e, &error) != VEL_OK || vel_entry_kind(archive, i, &kind, &error) != VEL_OK)
            return Failure(error);
        if (kind == VEL_KIND_PICTURE) pictures.push_back(Json().Number("index", uint64_t{i}).Text("name", e.name));
    }
    return Answer(Json()
                      .Flag("ok", true)
                      .Number("examined", uint64_t{examined})
                      .Number("entries", uint64_t{count})
                      .Array("pictures", pictures));
}

// Decodes a picture file (entry < 0) or an archive's entry (taken with a zero tail when the
// archive does not hold it whole) into RGBA rows, under the page's limits. The rows stay in
// the module until page_release.
EMSCRIPTEN_KEEPALIVE const char* page_decode(uint32_t handle, int32_t entry) {
    vel_error error{};
    vel_file* file = FileOf(handle);
    vel_file* opened = nullptr;
    if (entry >= 0) {
        opened = vel_open_entry(file, static_cast<size_t>(entry), VEL_READ_PARTIAL, &error);
        if (opened == nullptr) return Failure(error);
        file = opened;
    }
    vel_info info{};
    vel_image* image = nullptr;
    if (vel_identify(file, &info, &error) == VEL_OK)
        image = vel_decode(file, VEL_PIXELS_RGBA8, OnRows, nullptr, &error);
    vel_close(opened);
    if (image == nullptr) return Failure(error);
    size_t stride = 0;
    const uint8_t* pixels = vel_image_pixels(image, &stride);
    info.width = vel_image_width(image);
    info.height = vel_image_height(image);
    return Answer(PictureFacts(info)
                      .Flag("ok", true)
                      .Text("shortfall", vel_image_shortfall(image))
                      .Number("image", uint64_t{Hold({nullptr, image})})
                      .Number("pixels", uint64_t{reinterpret_cast<uintptr_t>(pixels)})
                      .Number("stride", uint64_t{stride}));
}

// An entry's bytes through GetFile, as the viewer extracts it (with a zero tail when the
// archive does not hold it whole), kept until page_release.
EMSCRIPTEN_KEEPALIVE const char* page_read_entry(uint32_t handle, int32_t entry) {
    vel_error error{};
    void* bytes = nullptr;
    size_t size = 0;
    // A negative entry is no index: the core refuses it as out of range.
    if (vel_read_entry(FileOf(handle), static_cast<size_t>(entry), VEL_READ_PARTIAL, &bytes, &size, &error) != VEL_OK)
        return Failure(error);
    return Answer(Json()
                      .Flag("ok", true)
                      .Number("block", uint64_t{Hold({nullptr, nullptr, bytes})})
                      .Number("bytes", uint64_t{reinterpret_cast<uintptr_t>(bytes)})
                      .Number("size", uint64_t{size}));
}

// Closes a file, frees a picture's rows or an entry's bytes.
EMSCRIPTEN_KEEPALIVE void page_release(uint32_t handle) {
    const auto it = held.find(handle);
    if (it == held.end()) return;
    vel_close(it->second.file);
    vel_image_free(it->second.image);
    vel_free(it->second.bytes);
    held.erase(it);
}

}  // extern "C"
