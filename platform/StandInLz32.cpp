// LZ32 over SZDD containers. A handle reads the container's expanded content as a stream: a
// seek only moves the target, a read expands as far as it must and no further, and only a
// read behind what has been expanded starts again from the stream's first byte. As in LZ32
// the window starts as spaces. A file that is not an SZDD container reads through unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "StandInInternal.h"

namespace {

constexpr size_t kHeaderSize = 14;
constexpr size_t kWindowSize = 4096;
constexpr size_t kInputChunk = 1 << 16;

struct LzState {
    int fd = -1;
    bool compressed = false;
    uint32_t expandedSize = 0;  // from the header: how far a seek may go
    // Compressed stream reader.
    uint8_t input[kInputChunk];
    size_t inputPos = 0, inputEnd = 0;
    bool inputDone = false;
    // Decoder.
    uint8_t window[kWindowSize];
    uint32_t writePos = 0;
    uint32_t flags = 0;  // flag byte in the low 8 bits, a marker above them
    uint32_t copyPos = 0, copyLeft = 0;
    int64_t produced = 0;  // bytes of expanded content decoded so far
    int64_t target = 0;    // where the next read starts
    uint64_t decodedEver = 0;  // every byte decoded on this handle, restarts included

    ~LzState() {
        if (fd >= 0) close(fd);
    }

    void Restart() {
        lseek(fd, static_cast<off_t>(kHeaderSize), SEEK_SET);
        inputPos = inputEnd = 0;
        inputDone = false;
        std::memset(window, ' ', sizeof window);
        writePos = 0xFF0;
        flags = 0;
        copyLeft = 0;
        produced = 0;
    }

    bool NextInput(uint8_t& b) {
        if (inputPos == inputEnd) {
            if (inputDone) return false;
            ssize_t n;
            do n = ::read(fd, input, sizeof input);
            while (n < 0 && errno == EINTR);
            if (n <= 0) {
                inputDone = true;
                return false;
            }
            standin::internal::AddFileBytesRead(static_cast<uint64_t>(n));
            inputPos = 0;
            inputEnd = static_cast<size_t>(n);
        }
        b = input[inputPos++];
        return true;
    }

    // One byte of expanded content; false at the end of the stream.
    bool NextByte(uint8_t& b) {
        if (copyLeft > 0) {
            b = window[copyPos];
            copyPos = (copyPos + 1) & 0xFFF;
            --copyLeft;
        } else {
            if ((flags & 0x100) == 0) {
                uint8_t f;
                if (!NextInput(f)) return false;
                flags = 0xFF00u | f;
            }
            if ((flags & 1) != 0) {
                if (!NextInput(b)) return false;
            } else {
                uint8_t b0, b1;
                if (!NextInput(b0) || !NextInput(b1)) return false;
                copyPos = static_cast<uint32_t>(b0 | ((b1 & 0xF0) << 4));
                copyLeft = static_cast<uint32_t>(b1 & 0x0F) + 2;  // the first of the 3+ bytes is taken now
                b = window[copyPos];
                copyPos = (copyPos + 1) & 0xFFF;
            }
            flags >>= 1;
        }
        window[writePos] = b;
        writePos = (writePos + 1) & 0xFFF;
        ++produced;
        ++decodedEver;
        return true;
    }
};

struct LzTable {
    std::mutex mutex;
    std::unordered_map<int, std::shared_ptr<LzState>> open;
    int next = 0x400;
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
    uint8_t header[kHeaderSize];
    ssize_t n = pread(fd, header, sizeof header, 0);
    static const uint8_t kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
    if (n == static_cast<ssize_t>(kHeaderSize) && std::memcmp(header, kMagic, sizeof kMagic) == 0) {
        standin::internal::AddFileBytesRead(kHeaderSize);
        state->compressed = true;
        state->expandedSize = static_cast<uint32_t>(header[10] | (header[11] << 8) | (header[12] << 16)) |
                              (static_cast<uint32_t>(header[13]) << 24);
        state->Restart();
    }
    if (reOpen != nullptr) {
        std::memset(reOpen, 0, sizeof *reOpen);
        reOpen->cBytes = sizeof *reOpen;
        std::strncpy(reOpen->szPathName, fileName, OFS_MAXPATHNAME - 1);
    }
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    INT handle = t.next++;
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
    // As in LZ32: no seek before the start or past the expanded size; the target stays put.
    if (wanted < 0 || wanted > int64_t{s->expandedSize}) return LZERROR_BADVALUE;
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
    uint8_t b;
    INT done = 0;
    bool more = true;
    while (s->produced < s->target && (more = s->NextByte(b))) {
    }
    if (more) {
        while (done < count && s->NextByte(b)) out[done++] = b;
        s->target += done;
    }
    standin::internal::AddLzBytesExpanded(s->decodedEver - before);
    return done;
}

void WINAPI LZClose(INT file) {
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.open.erase(file);
}

}  // extern "C"

namespace standin {

int OpenLzHandles() {
    LzTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<int>(t.open.size());
}

}  // namespace standin
