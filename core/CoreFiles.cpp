// Loading the plug-ins, the limits, the one error, opening files and telling what they are.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CoreAccess.h"
#include "CoreHandles.h"
#include "HostContract.h"
#include "HostRecordLayout.h"
#include "PictureCheck.h"
#include "SignedLength.h"
#include "SzddFormat.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
// One name for both platforms keeps a single loop in vel_open_fd. Either call returns a negative
// number on failure and 0 at the end of the data.
#define VEL_READ _read
#else
#include <unistd.h>
#define VEL_READ read
#endif

static_assert(VEL_HEAD_BYTES == kHostHeadLength, "the head the core's callers are told is the one recognition reads");

namespace core {

// The entry points that take an error call this first, so a record used again does not show an
// earlier failure. A plugin_result of -1 means that no plug-in answer is given, the same as the
// default in Fail.
void Clear(vel_error* error) {
    if (error == nullptr) return;
    error->status = VEL_OK;
    error->plugin_result = -1;
    error->message[0] = '\0';
}

// Returns the status it was given, so a caller can record and return a failure in one statement.
// The text goes through "%s" because file names in it may hold percent signs, and snprintf cuts a
// message too long for the field.
vel_status Fail(vel_error* error, vel_status status, const std::string& message, int32_t pluginResult) {
    if (error != nullptr) {
        error->status = status;
        error->plugin_result = pluginResult;
        std::snprintf(error->message, sizeof error->message, "%s", message.c_str());
    }
    return status;
}

// The host's own two codes become memory and limit failures and leave plugin_result at -1. Other
// codes are passed on in plugin_result.
vel_status FailWithResult(vel_error* error, int32_t code, const std::string& context) {
    if (code == host::kHostCannotLock) return Fail(error, VEL_ERR_MEMORY, context + host::DescribeResult(code));
    if (code == host::kHostImageTooLong) return Fail(error, VEL_ERR_LIMIT, context + host::DescribeResult(code));
    return Fail(error, VEL_ERR_PLUGIN, context + host::DescribeResult(code), code);
}

std::string FormatWords(const std::string& name, const uint8_t* head, size_t length) {
    std::string format = host::DescribeFormat(head, length);
    const size_t dot = name.find_last_of('.');
    // A dot counts only if no slash or backslash follows it: "pics.old/cover" has no extension,
    // "pics.old/cover.fmp" has "fmp".
    std::string ext = dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The bytes cannot tell GMP from FMP, so the file name decides. Only the first three letters
    // are replaced, and the rest of the description stays.
    if (format.rfind("GMP picture", 0) == 0 && ext == "FMP") format.replace(0, 3, "FMP");
    return format;
}

// The tests run from the particular to the general: the known containers that are not read, then a
// recognized format whose header fails, then no format at all. The first three compare whole
// strings, so a change to the words from DescribeFormat would send those files to the "damaged"
// answer.
std::string WhyNotOurs(const std::string& name, const uint8_t* head, size_t length) {
    const std::string format = FormatWords(name, head, length);
    // What GetArchiveInfo and GetPicture answer such a file.
    const std::string unknown = host::DescribeResult(RESULT_UNKNOWN_FORMAT);
    if (format == "CPA archive in an SZDD container")
        return "a CPA archive in an SZDD container, which archplug does not read (only a CLA may be compressed): " +
               unknown;
    if (format == "AMP picture in an SZDD container")
        return "an AMP picture in an SZDD container, which pictplug does not read (only CMP and CP2 may be "
               "compressed): " + unknown;
    if (format == "SZDD container") return "an SZDD container of something else: " + unknown;
    if (!format.empty()) return "a damaged " + format + " (its header does not hold): " + unknown;
    return "not read by archplug or pictplug: " + unknown;
}

namespace {

// There are three ways to measure: the bytes held in memory, the head plus the file size for a
// plain file on disk, or the whole content of a container on disk.
host::PictureData Measure(const vel_file& file) {
    // Zeros after what an archive held are no data of the picture's.
    if (file.inMemory) return host::MeasurePicture(file.image.data(), std::min(file.image.size(), file.present));
    // The length is tested first, so that the zero padding of a short head is not compared with
    // the magic.
    const bool szdd = file.headLength >= kSzddMagicSize && IsSzddMagic(file.head.data());
    if (!szdd) return host::MeasurePicture(file.head.data(), file.headLength, file.size);
    // An SZDD container is measured by expanding it: read whole, within the limit.
    if (file.limits.max_read_bytes != 0 && file.size > file.limits.max_read_bytes) return {};
    std::ifstream in(file.path, std::ios::binary);
    host::Bytes bytes(static_cast<size_t>(file.size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The file may have shrunk since it was opened, or may no longer open at all. Trimming to what
    // was read keeps the zeros of the buffer from counting as picture data.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return host::MeasurePicture(bytes.data(), bytes.size());
}

}  // namespace

// The reference points into the file and lasts as long as it does. The flag is set after Measure
// returns, so if Measure throws for lack of memory, a later call tries again.
const host::PictureData& MeasureData(vel_file& file) {
    // Once a file: an SZDD container on disk is read whole for it.
    if (!file.measured) {
        file.data = Measure(file);
        file.measured = true;
    }
    return file.data;
}

// Goes by the size the header claims, so a container is refused before it is expanded. A limit of
// 0 turns the check off, and a file too short for the header passes. With a limit of 268435456, a
// claim of exactly that passes and one byte more is refused.
vel_status CheckExpandedLimit(const vel_file& file, vel_error* error) {
    const uint64_t limit = file.limits.max_expanded_bytes;
    if (limit == 0 || file.headLength < kSzddHeaderSize || !IsSzddMagic(file.head.data())) return VEL_OK;
    const uint32_t expanded = ReadLe32(file.head.data() + kSzddExpandedSizeOffset);
    if (expanded <= limit) return VEL_OK;
    return Fail(error, VEL_ERR_LIMIT,
                "its SZDD header claims " + Bytes(expanded) + " expanded, above the limit of " + Bytes(limit));
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// A Mpixel here is 1048576 pixels, rounded down: 35000000 pixels read as "33 Mpixel", while
// 1000000 pixels are written out in full.
std::string Mpixel(uint64_t pixels) {
    const uint64_t m = pixels >> 20;
    return m > 0 ? std::to_string(m) + " Mpixel" : std::to_string(pixels) + " pixels";
}

}  // namespace core

namespace {

// Reads the head of what the file holds and asks the plug-ins whose it is.
void Recognize(vel_file* file) {
    // Passes the number of bytes the file really holds, not the padded length, so that the zeros
    // are not taken for content.
    file->kind = file->plugins->set.Identify(file->head.data(), file->headLength);
}

// The caller owns the result, which keeps only a plain pointer to the plug-ins. The head gets its
// full size here because the openers write straight into it. Null limits mean those of
// vel_limits_for_commands.
vel_file* NewFile(const vel_plugins* plugins, const vel_limits* limits, const std::string& name) {
    auto* file = new vel_file;
    file->plugins = plugins;
    if (limits != nullptr) file->limits = *limits;
    else vel_limits_for_commands(&file->limits);
    file->name = name;
    file->head.assign(kHostHeadLength, 0);
    return file;
}

// Bytes that stand for an archive go to a private file, so that the archive plug-in reads
// them through file input as it reads any archive (memory input vouches for the whole
// directory, which bytes from outside may not hold).
bool SaveForFileInput(vel_file* file, const host::Bytes& bytes, vel_error* error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    // u8path and u8string: on Windows a plain string would be taken byte by byte as characters.
    std::string pattern = (ec ? std::filesystem::path(".") : folder).u8string() + "/velmorin-core-XXXXXX";
#if defined(_WIN32)
    // _mktemp_s only names a file: create it exclusively, so that nothing planted under the
    // name is written through.
    int fd = -1;
    // The size passed to _mktemp_s counts the terminating zero, hence the + 1.
    if (_mktemp_s(pattern.data(), pattern.size() + 1) != 0 ||
        _sopen_s(&fd, pattern.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE) != 0) {
        core::Fail(error, VEL_ERR_OPEN, std::string("cannot make a private copy: ") + std::strerror(errno));
        return false;
    }
    _close(fd);
    std::ofstream out(pattern, std::ios::binary | std::ios::trunc);
#else
    // mkstemp fills in the X's within the pattern and creates the file in the same step, failing
    // rather than opening one that exists. The descriptor is then closed and the file is written
    // by name.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        core::Fail(error, VEL_ERR_OPEN, "cannot make a private copy: " + std::string(std::strerror(errno)));
        return false;
    }
    close(fd);
    std::ofstream out(pattern, std::ios::binary | std::ios::trunc);
#endif
    // Path and flag are set before the write, so that if it fails, deleting the file object also
    // removes the partial copy.
    file->path = pattern;
    file->privateCopy = true;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, because buffered data may reach the disk only now and a full disk
    // would show here.
    out.close();
    if (!out) {
        core::Fail(error, VEL_ERR_OPEN, "cannot make a private copy: " + std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

}  // namespace

namespace core {

// Takes the bytes by value, so a caller can move them in. An archive ends up on disk with a path.
// Anything else, unrecognized bytes included, stays in image with no path. A null return means the
// private copy failed and error is set.
vel_file* FromBytes(const vel_plugins* plugins, host::Bytes bytes, const std::string& name, const vel_limits* limits,
                    vel_error* error) {
    vel_file* file = NewFile(plugins, limits, name);
    file->size = bytes.size();
    file->headLength = std::min<size_t>(bytes.size(), kHostHeadLength);
    // The head must be copied before the bytes are moved into image below.
    std::copy_n(bytes.begin(), file->headLength, file->head.begin());
    Recognize(file);
    if (file->kind == host::PluginKind::Archive) {
        if (!SaveForFileInput(file, bytes, error)) {
            delete file;
            return nullptr;
        }
    } else {
        file->image = std::move(bytes);
        file->inMemory = true;
    }
    return file;
}

}  // namespace core

namespace {

// True means refused, with error set. A size equal to the limit passes, and a limit of 0 lets any
// size through.
bool OverReadLimit(const vel_file& probe, uint64_t size, const std::string& name, vel_error* error) {
    const uint64_t limit = probe.limits.max_read_bytes;
    if (limit == 0 || size <= limit) return false;
    core::Fail(error, VEL_ERR_LIMIT, name + " is " + core::Bytes(size) + ", above the limit of " + core::Bytes(limit));
    return true;
}

}  // namespace

// The archive data goes before the file it was listed from, since Windows will not normally delete
// a file that is still open. Only a private copy is removed, never the caller's own file. With the
// error_code form, a failed removal does not throw out of the destructor.
vel_file::~vel_file() {
    archive.reset();
    if (privateCopy) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::u8path(path), ec);
    }
}

extern "C" {

void vel_limits_for_commands(vel_limits* limits) {
    if (limits == nullptr) return;
    *limits = vel_limits{};
    // 268435456 pixels: a picture of 16384 x 16384 just fits.
    limits->max_pixels = uint64_t{256} << 20;
    limits->max_read_bytes = kLargestSignedLength;
}

void vel_limits_for_thumbnails(vel_limits* limits) {
    if (limits == nullptr) return;
    *limits = vel_limits{};
    // 33554432 pixels: 8192 x 4096 just fits, 8192 x 4097 is refused.
    limits->max_pixels = uint64_t{32} << 20;
    limits->max_read_bytes = uint64_t{256} << 20;
    // The commands leave this field at 0, which CheckExpandedLimit takes as no limit. Here it is
    // set, because a small container can claim a very large content.
    limits->max_expanded_bytes = uint64_t{256} << 20;
    limits->max_slots = 65536;
    limits->max_entries_examined = 64;
}

vel_plugins* vel_plugins_load(const char* folder, vel_error* error) {
    core::Clear(error);
    auto* plugins = new vel_plugins;
    const std::string where = folder != nullptr ? folder : ThisModuleDirectory();
    if (!plugins->set.Load(where)) {
        // The reason belongs to the set, so it is copied into the error before the delete destroys
        // it.
        core::Fail(error, VEL_ERR_PLUGINS, "cannot load the plug-ins: " + plugins->set.Error());
        delete plugins;
        return nullptr;
    }
    return plugins;
}

// Open files point to these plug-ins without owning them, so close the files first. Null is
// allowed.
void vel_plugins_free(vel_plugins* plugins) { delete plugins; }

// Reads the head only, so opening is cheap for a file of any size. The read limit is not applied
// here: for a picture it is checked before decoding.
vel_file* vel_open_path(const vel_plugins* plugins, const char* path, const vel_limits* limits, vel_error* error) {
    core::Clear(error);
    if (plugins == nullptr || path == nullptr) {
        core::Fail(error, VEL_ERR_ARGUMENT, "no plug-ins or no path given");
        return nullptr;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::u8path(path), ec);
    // Stops folders, pipes and devices, where a size taken by seeking means nothing and an open
    // may block. A path that does not exist passes, so that the open below gives the system's own
    // reason.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        core::Fail(error, VEL_ERR_OPEN, "not a regular file");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        core::Fail(error, VEL_ERR_OPEN, std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    vel_file* file = NewFile(plugins, limits, path);
    file->path = path;
    // The stream was opened at its end, so the position is the file's size. It must be read before
    // seeking back.
    file->size = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    in.read(reinterpret_cast<char*>(file->head.data()), static_cast<std::streamsize>(kHostHeadLength));
    // A file shorter than the head makes the read fail, yet gcount still tells how much arrived.
    // The rest of the head stays zero.
    file->headLength = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    Recognize(file);
    return file;
}

// Reads from the descriptor's current position to its end without seeking, so a pipe works too.
// The descriptor is left open for the caller to close.
vel_file* vel_open_fd(const vel_plugins* plugins, int fd, const char* name, const vel_limits* limits,
                      vel_error* error) {
    core::Clear(error);
    if (plugins == nullptr || fd < 0) {
        core::Fail(error, VEL_ERR_ARGUMENT, "no plug-ins or no descriptor given");
        return nullptr;
    }
    const std::string shown = name != nullptr ? name : "descriptor " + std::to_string(fd);
    // Only carries the limits, so they can be checked before there is a real file to hold them.
    vel_file probe;
    if (limits != nullptr) probe.limits = *limits;
    else vel_limits_for_commands(&probe.limits);
    // Read no more than the limit allows, plus one byte to tell that there is more.
    const uint64_t cap = probe.limits.max_read_bytes == 0 ? kLargestSignedLength : probe.limits.max_read_bytes;
    host::Bytes bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const auto got = VEL_READ(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal broke into the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            core::Fail(error, VEL_ERR_OPEN, std::string("cannot read: ") + std::strerror(errno));
            return nullptr;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > cap) {
            // With a read limit of 0 this call records nothing, so the one below words the refusal
            // by the largest length a plug-in takes.
            OverReadLimit(probe, bytes.size(), "what was read so far", error);
            if (probe.limits.max_read_bytes == 0)
                core::Fail(error, VEL_ERR_LIMIT, "the file is more than " + core::Bytes(kLargestSignedLength) +
                                                     ", the most a plug-in takes");
            return nullptr;
        }
    }
    return core::FromBytes(plugins, std::move(bytes), shown, limits, error);
}

// Null bytes are accepted when size is 0. The limit is checked before the copy, so an oversized
// block costs no memory. The caller may release its own bytes once this returns.
vel_file* vel_open_memory(const vel_plugins* plugins, const void* bytes, size_t size, const char* name,
                          const vel_limits* limits, vel_error* error) {
    core::Clear(error);
    if (plugins == nullptr || (bytes == nullptr && size > 0)) {
        core::Fail(error, VEL_ERR_ARGUMENT, "no plug-ins or no bytes given");
        return nullptr;
    }
    const std::string shown = name != nullptr ? name : "memory";
    vel_file probe;
    if (limits != nullptr) probe.limits = *limits;
    else vel_limits_for_commands(&probe.limits);
    if (OverReadLimit(probe, size, "the file", error)) return nullptr;
    const auto* p = static_cast<const uint8_t*>(bytes);
    return core::FromBytes(plugins, host::Bytes(p, p + size), shown, limits, error);
}

// Runs the destructor, which also removes a private copy. Null is allowed.
void vel_close(vel_file* file) { delete file; }

// Releases blocks that vel_encode_rgb took with malloc. A caller should use this rather than its
// own free, which on Windows may belong to another C runtime.
void vel_free(void* bytes) { std::free(bytes); }

vel_kind vel_kind_of(const vel_file* file) {
    return file != nullptr ? core::KindOf(file->kind) : VEL_KIND_NONE;
}

// The format words and the szdd flag are filled in before the kind is looked at, so a caller can
// show them even when the status is a failure.
vel_status vel_identify(vel_file* file, vel_info* info, vel_error* error) {
    core::Clear(error);
    if (file == nullptr || info == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no file or no record given");
    *info = vel_info{};
    info->whole = 1;
    const std::string format = core::FormatWords(file->name, file->head.data(), file->headLength);
    std::snprintf(info->format, sizeof info->format, "%s", format.c_str());
    info->szdd = file->headLength >= kSzddMagicSize && IsSzddMagic(file->head.data()) ? 1 : 0;
    switch (file->kind) {
        case host::PluginKind::None:
            return core::Fail(error, VEL_ERR_NOT_OURS, core::WhyNotOurs(file->name, file->head.data(), file->headLength));
        case host::PluginKind::Archive: {
            info->kind = VEL_KIND_ARCHIVE;
            // The entries and extents are empty until the archive is listed, so this must come
            // before they are counted.
            if (const vel_status s = core::EnsureListed(file, error); s != VEL_OK) return s;
            info->entries = static_cast<uint32_t>(file->entries.size());
            for (const host::EntryExtent& e : file->extents)
                if (!e.Whole()) ++info->cut_entries;
            info->whole = file->directoryCut.empty() ? 1 : 0;
            std::snprintf(info->shortfall, sizeof info->shortfall, "%s", file->directoryCut.c_str());
            return VEL_OK;
        }
        case host::PluginKind::Picture: {
            info->kind = VEL_KIND_PICTURE;
            // The head tells the size through memory input: the file is not read whole for it.
            host::PictureDescription d;
            const int32_t code = file->plugins->set.DescribePicture(file->head.data(), file->headLength, d);
            if (code != RESULT_OK) {
                // The size could not be read, so the data is measured to find out whether it is
                // cut short. If it is, that goes in front of the plug-in's answer.
                const std::string shortfall = core::MeasureData(*file).Shortfall();
                return core::FailWithResult(error, code, shortfall.empty() ? "" : shortfall + ": ");
            }
            info->width = d.width;
            info->height = d.height;
            info->depth = d.colorDepth;
            // For a container on disk this reads the whole file, but only once: Decode later finds
            // the result stored.
            const host::PictureData& data = core::MeasureData(*file);
            info->whole = data.Whole() ? 1 : 0;
            std::snprintf(info->shortfall, sizeof info->shortfall, "%s", data.Shortfall().c_str());
            return VEL_OK;
        }
    }
    // The three kinds all return above, so only a value outside the enumeration gets here.
    return core::Fail(error, VEL_ERR_ARGUMENT, "unknown kind");
}

}  // extern "C"
