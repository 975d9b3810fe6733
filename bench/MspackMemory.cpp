/*
 * Lets libmspack expand SZDD data from one memory block into another by giving it file callbacks
 * that work on MemoryFile. Expand puts an input and an output file on the stack and passes their
 * addresses as names; Open casts them back, and Read and Write advance their positions. The
 * output's final position is the result. Given a record, the callbacks also note their sizes,
 * which Replay later sends through the same tables without the decoder.
 */
#include "MspackMemory.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// A "file name" handed to libmspack is the address of one of these.
struct MemoryFile {
    // Null on a file for writing; Open tells the direction by this.
    const uint8_t* readData = nullptr;
    uint8_t* writeData = nullptr;
    size_t size = 0;  // bytes readable, or the capacity for writing
    // Never above size: Read, Write and Seek each keep to it, so size - position cannot wrap
    // round.
    size_t position = 0;
    MspackSzdd::Calls* record = nullptr;
};

mspack_file* Open(mspack_system*, const char* name, int mode) {
    auto* f = reinterpret_cast<MemoryFile*>(const_cast<char*>(name));
    // Refuses a mode that does not fit the direction, such as reading from the output file.
    if ((mode == MSPACK_SYS_OPEN_READ) != (f->readData != nullptr)) return nullptr;
    f->position = 0;
    return reinterpret_cast<mspack_file*>(f);
}

// Nothing to release: the caller owns the MemoryFile, and its position must survive for Expand to
// return.
void Close(mspack_file*) {}

int Read(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    if (bytes < 0 || f->readData == nullptr) return -1;
    // Cut to what is left, so a read at the end gives 0.
    const size_t n = std::min(static_cast<size_t>(bytes), f->size - f->position);
    std::memcpy(buffer, f->readData + f->position, n);
    f->position += n;
    if (f->record != nullptr) f->record->push_back(static_cast<int>(n));
    return static_cast<int>(n);
}

int Write(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    // All or nothing: a write that does not fit stores no byte and fails.
    if (bytes < 0 || f->writeData == nullptr || static_cast<size_t>(bytes) > f->size - f->position) return -1;
    std::memcpy(f->writeData + f->position, buffer, static_cast<size_t>(bytes));
    f->position += static_cast<size_t>(bytes);
    if (f->record != nullptr) f->record->push_back(-bytes);
    return bytes;
}

// The single bytes libmspack writes stored directly, without a call to memcpy.
int WriteLean(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    // Longer writes, a full output and recording runs go to Write, which does the refusing and the
    // noting.
    if (bytes != 1 || f->position == f->size || f->record != nullptr) return Write(file, buffer, bytes);
    f->writeData[f->position++] = *static_cast<const uint8_t*>(buffer);
    return 1;
}

int Seek(mspack_file* file, off_t offset, int mode) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    // Any other mode counts from the end: size 100 and offset -10 give 90. The end itself is a
    // valid position.
    const off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                       : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(f->position)
                                                     : static_cast<off_t>(f->size);
    const off_t to = base + offset;
    if (to < 0 || static_cast<size_t>(to) > f->size) return -1;
    f->position = static_cast<size_t>(to);
    return 0;
}

off_t Tell(mspack_file* file) { return static_cast<off_t>(reinterpret_cast<MemoryFile*>(file)->position); }

void Message(mspack_file*, const char*, ...) {}

void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* p) { std::free(p); }
// The callback takes the source first, memmove the target first.
void Copy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

// The entries follow the member order of mspack_system; the two tables differ only in the write
// callback.
mspack_system g_copying = {Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr};
mspack_system g_lean = {Open, Close, Read, WriteLean, Seek, Tell, Message, Alloc, Free, Copy, nullptr};

mspack_system* TableOf(MspackSzdd::Table table) { return table == MspackSzdd::Table::Lean ? &g_lean : &g_copying; }

}  // namespace

MspackSzdd::MspackSzdd()
    : copying_(mspack_create_szdd_decompressor(&g_copying)), lean_(mspack_create_szdd_decompressor(&g_lean)) {}

MspackSzdd::~MspackSzdd() {
    if (copying_ != nullptr) mspack_destroy_szdd_decompressor(copying_);
    if (lean_ != nullptr) mspack_destroy_szdd_decompressor(lean_);
}

// The chosen table's decompressor must exist, as it is used without a test. Returns the bytes
// written, or -1 on any libmspack error.
int64_t MspackSzdd::Expand(const uint8_t* container, size_t containerSize, uint8_t* output, size_t capacity,
                           Table table, Calls* record) const {
    MemoryFile in;
    in.readData = container;
    in.size = containerSize;
    in.record = record;
    MemoryFile out;
    out.writeData = output;
    out.size = capacity;
    out.record = record;
    msszdd_decompressor* d = table == Table::Lean ? lean_ : copying_;
    const int err = d->decompress(d, reinterpret_cast<const char*>(&in), reinterpret_cast<const char*>(&out));
    return err == MSPACK_ERR_OK ? static_cast<int64_t>(out.position) : -1;
}

void MspackSzdd::Replay(const Calls& calls, const uint8_t* container, size_t containerSize, uint8_t* output,
                        size_t capacity, Table table) {
    // libmspack reads into a buffer of 2048 bytes and writes from its 4096-byte window.
    static uint8_t inputBuffer[4096], window[4096];
    mspack_system* sys = TableOf(table);
    MemoryFile in;
    in.readData = container;
    in.size = containerSize;
    MemoryFile out;
    out.writeData = output;
    out.size = capacity;
    auto* inFile = reinterpret_cast<mspack_file*>(&in);
    auto* outFile = reinterpret_cast<mspack_file*>(&out);
    size_t at = 0;  // where in the window the next write starts, as in libmspack's ring
    for (const int n : calls) {
        if (n > 0) {
            sys->read(inFile, inputBuffer, std::min(n, static_cast<int>(sizeof inputBuffer)));
        } else {
            // Cut at the window's end so the source stays inside it; one byte written at 4095
            // brings the position back to 0. A recorded 0, from a read at the end, also comes here
            // and moves nothing.
            const int bytes = std::min(-n, static_cast<int>(sizeof window - at));
            sys->write(outFile, window + at, bytes);
            at = (at + static_cast<size_t>(bytes)) % sizeof window;
        }
    }
}

}  // namespace bench
