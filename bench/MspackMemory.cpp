#include "MspackMemory.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// A "file name" handed to libmspack is the address of one of these.
struct MemoryFile {
    const uint8_t* readData = nullptr;
    uint8_t* writeData = nullptr;
    size_t size = 0;  // bytes readable, or the capacity for writing
    size_t position = 0;
};

mspack_file* Open(mspack_system*, const char* name, int mode) {
    auto* f = reinterpret_cast<MemoryFile*>(const_cast<char*>(name));
    if ((mode == MSPACK_SYS_OPEN_READ) != (f->readData != nullptr)) return nullptr;
    f->position = 0;
    return reinterpret_cast<mspack_file*>(f);
}

void Close(mspack_file*) {}

int Read(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    if (bytes < 0 || f->readData == nullptr) return -1;
    const size_t n = std::min(static_cast<size_t>(bytes), f->size - f->position);
    std::memcpy(buffer, f->readData + f->position, n);
    f->position += n;
    return static_cast<int>(n);
}

int Write(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    if (bytes < 0 || f->writeData == nullptr || static_cast<size_t>(bytes) > f->size - f->position) return -1;
    std::memcpy(f->writeData + f->position, buffer, static_cast<size_t>(bytes));
    f->position += static_cast<size_t>(bytes);
    return bytes;
}

int Seek(mspack_file* file, off_t offset, int mode) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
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
void Copy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

mspack_system g_memorySystem = {Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr};

}  // namespace

MspackSzdd::MspackSzdd() : decompressor_(mspack_create_szdd_decompressor(&g_memorySystem)) {}

MspackSzdd::~MspackSzdd() {
    if (decompressor_ != nullptr) mspack_destroy_szdd_decompressor(decompressor_);
}

int64_t MspackSzdd::Expand(const uint8_t* container, size_t containerSize, uint8_t* output, size_t capacity) {
    MemoryFile in;
    in.readData = container;
    in.size = containerSize;
    MemoryFile out;
    out.writeData = output;
    out.size = capacity;
    const int err = decompressor_->decompress(decompressor_, reinterpret_cast<const char*>(&in),
                                              reinterpret_cast<const char*>(&out));
    return err == MSPACK_ERR_OK ? static_cast<int64_t>(out.position) : -1;
}

}  // namespace bench
