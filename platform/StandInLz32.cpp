// LZ32 over SZDD containers. A handle reads the container's expanded content as a stream: a
// seek only moves the target, a read expands as far as it must and no further, and only a
// read behind what has been expanded starts again from the stream's first byte. As in LZ32
// the window starts as spaces. A file that is not an SZDD container reads through unchanged.
//
// Only mode 'A' is expanded: a container of another mode reads as the plain file from its start.
// As in LZ32, open containers live in a fixed table of 16. When it is full, LZOpenFileA does
// not fail: it hands back the plain file, positioned behind the 14-byte header it has read,
// and reads through that handle give the container's raw bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ByteOrder.h"
#include "ExpandLzssStream.h"
#include "LzssFormat.h"
#include "SignedLength.h"
#include "SzddFormat.h"
#include "StandInInternal.h"

namespace {

constexpr size_t kInputChunk = 1 << 16;
constexpr uint32_t kOutputBlock = 1 << 16;
constexpr int kTableSize = 16;
constexpr INT kFirstTableHandle = 0x400;
constexpr INT kFirstPlainHandle = 0x1000;

struct LzState {
    int fd = -1;
    bool compressed = false;
    int slot = -1;              // the table entry of a container; -1 for a plain file
    uint32_t expandedSize = 0;  // from the header: how far a seek may go
    // Compressed stream reader; a token cut by the end of a chunk waits at the front.
    uint8_t input[kInputChunk];
    size_t inputPos = 0, inputEnd = 0;
    // Expanded content: the window's last 4096 bytes, then the block being written.
    uint8_t expanded[kLzssWindowSize + kOutputBlock];
    uint32_t at = kLzssWindowSize;  // where the next expanded byte goes
    LzssStream stream;
    int64_t produced = 0;  // bytes of expanded content decoded so far
    int64_t target = 0;    // where the next read starts
    uint64_t decodedEver = 0;  // every byte decoded on this handle, restarts included

    ~LzState() {
        if (fd >= 0) close(fd);
    }

    void Restart() {
        lseek(fd, static_cast<off_t>(kSzddStreamOffset), SEEK_SET);
        inputPos = inputEnd = 0;
        std::memset(expanded, kLz32WindowFill, kLzssWindowSize);
        at = kLzssWindowSize;
        stream = LzssStream{};
        produced = 0;
    }

    // More stream bytes behind the ones not yet used; false at the end of the file.
    bool Refill() {
        const size_t kept = inputEnd - inputPos;
        std::memmove(input, input + inputPos, kept);
        inputPos = 0;
        inputEnd = kept;
        ssize_t n;
        do n = ::read(fd, input + kept, sizeof input - kept);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        standin::internal::AddFileBytesRead(static_cast<uint64_t>(n));
        inputEnd += static_cast<size_t>(n);
        return true;
    }

    // Expands up to `want` bytes into `out`, or drops them when it is null; fewer at the end of
    // the stream. The first 4096 bytes of a read go through the block, behind the window; from
    // there the caller's buffer holds the window itself, and the rest is expanded straight into
    // it, then its last 4096 bytes become the block's window for the next read.
    uint32_t Expand(uint8_t* out, uint32_t want) {
        uint32_t done = 0;
        bool straight = false;
        while (done < want) {
            uint8_t* to;
            uint32_t room = want - done;
            straight = out != nullptr && done >= kLzssWindowSize;
            if (straight) {
                to = out + done;
            } else {
                if (at == kLzssWindowSize + kOutputBlock) {
                    std::memmove(expanded, expanded + at - kLzssWindowSize, kLzssWindowSize);
                    at = kLzssWindowSize;
                }
                const uint32_t space = kLzssWindowSize + kOutputBlock - at;
                if (room > space) room = space;
                if (out != nullptr && room > kLzssWindowSize - done) room = kLzssWindowSize - done;
                to = expanded + at;
            }
            uint32_t used = 0;
            const uint32_t got = ExpandLzssPiece(&stream, input + inputPos, static_cast<uint32_t>(inputEnd - inputPos),
                                                 &used, to, room);
            inputPos += used;
            if (!straight) {
                if (out != nullptr) std::memcpy(out + done, to, got);
                at += got;
            }
            done += got;
            // Short of the room only when no whole token is left in the input.
            if (got < room && !Refill()) break;
        }
        if (straight) {
            std::memcpy(expanded, out + done - kLzssWindowSize, kLzssWindowSize);
            at = kLzssWindowSize;
        }
        produced += done;
        decodedEver += done;
        return done;
    }
};

struct LzTable {
    std::mutex mutex;
    std::unordered_map<INT, std::shared_ptr<LzState>> open;
    bool slotTaken[kTableSize] = {};
    INT nextPlain = kFirstPlainHandle;
};

LzTable& Table() {
    static LzTable table;
    return table;
}

std::shared_ptr<LzState> Find(INT file) {
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.open.find(file);
    return it == t.open.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

INT WINAPI LZOpenFileA(LPSTR fileName, LPOFSTRUCT reOpen, WORD /*style: read only*/) {
    if (standin::internal::ShouldFail(standin::Fault::LzOpenFile)) return LZERROR_BADINHANDLE;
    if (fileName == nullptr) return LZERROR_BADINHANDLE;
    int fd = open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LZERROR_BADINHANDLE;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return LZERROR_BADINHANDLE;
    }
    auto state = std::make_shared<LzState>();
    state->fd = fd;
    uint8_t header[kSzddHeaderSize];
    ssize_t n = pread(fd, header, sizeof header, 0);
    const bool magic = n == static_cast<ssize_t>(kSzddHeaderSize) && IsSzddMagic(header);
    // LZ32 expands mode 'A' only; a container of another mode reads as the plain file.
    const bool container = magic && header[kSzddModeOffset] == kSzddModeA;
    if (reOpen != nullptr) {
        std::memset(reOpen, 0, sizeof *reOpen);
        reOpen->cBytes = sizeof *reOpen;
        std::strncpy(reOpen->szPathName, fileName, OFS_MAXPATHNAME - 1);
    }
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int slot = 0;
    while (slot < kTableSize && t.slotTaken[slot]) ++slot;
    if (magic) standin::internal::AddFileBytesRead(kSzddHeaderSize);
    INT handle;
    if (container && slot < kTableSize) {
        state->compressed = true;
        state->slot = slot;
        state->expandedSize = ReadLe32(header + kSzddExpandedSizeOffset);
        state->Restart();
        t.slotTaken[slot] = true;
        handle = kFirstTableHandle + slot;
    } else {
        // A plain file, or a container that finds the table full: the header, once read, is
        // not read again.
        if (container) lseek(fd, static_cast<off_t>(kSzddHeaderSize), SEEK_SET);
        handle = t.nextPlain++;
    }
    t.open.emplace(handle, std::move(state));
    return handle;
}

LONG WINAPI LZSeek(INT file, LONG offset, INT origin) {
    auto s = Find(file);
    if (!s) return LZERROR_BADINHANDLE;
    if (!s->compressed) {
        off_t at = lseek(s->fd, offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
        return at < 0 ? LZERROR_BADVALUE : static_cast<LONG>(at);
    }
    int64_t wanted = origin == 1 ? s->target + offset : origin == 2 ? int64_t{s->expandedSize} - offset : offset;
    // As in LZ32: no seek before the start, past the expanded size or to where a LONG cannot
    // say (an end at 2 GiB or more); the target stays put.
    if (wanted < 0 || wanted > int64_t{s->expandedSize} || wanted > int64_t{kLargestSignedLength}) return LZERROR_BADVALUE;
    s->target = wanted;
    return static_cast<LONG>(wanted);
}

INT WINAPI LZRead(INT file, LPSTR buffer, INT count) {
    auto s = Find(file);
    if (!s) return LZERROR_BADINHANDLE;
    if (count <= 0) return 0;
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    if (!s->compressed) {
        INT done = 0;
        while (done < count) {
            ssize_t n = ::read(s->fd, out + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<INT>(n);
        }
        standin::internal::AddFileBytesRead(static_cast<uint64_t>(done));
        return done;
    }
    const uint64_t before = s->decodedEver;
    if (s->produced > s->target) s->Restart();
    INT done = 0;
    // Up to the target the content is expanded and dropped; a stream that ends before it
    // delivers nothing.
    const auto skip = static_cast<uint32_t>(s->target - s->produced);
    if (s->Expand(nullptr, skip) == skip) {
        done = static_cast<INT>(s->Expand(out, static_cast<uint32_t>(count)));
        s->target += done;
    }
    standin::internal::AddLzBytesExpanded(s->decodedEver - before);
    return done;
}

void WINAPI LZClose(INT file) {
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.open.find(file);
    if (it == t.open.end()) return;
    if (it->second->slot >= 0) t.slotTaken[it->second->slot] = false;
    t.open.erase(it);
}

}  // extern "C"

namespace standin {

int OpenLzHandles() {
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<int>(t.open.size());
}

}  // namespace standin
