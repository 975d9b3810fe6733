/*
 * Maps a whole regular file in the constructor and unmaps it in the destructor; any failure leaves
 * data_ null and size_ zero, so callers test Data() for success.
 */
#include "MappedFile.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define VEL_MAPS_FILES 1
#endif

#include <atomic>

namespace core {

namespace {
std::atomic<bool> mappedPictureFiles{false};
}  // namespace

// Relaxed order is enough: the flag publishes no other data.
void AllowMappedPictureFiles(bool allowed) { mappedPictureFiles.store(allowed, std::memory_order_relaxed); }
bool MappedPictureFilesAllowed() { return mappedPictureFiles.load(std::memory_order_relaxed); }

#if defined(VEL_MAPS_FILES)

MappedFile::MappedFile(const std::string& path, size_t smallest) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // Zero length is refused since mmap rejects it; the SIZE_MAX bound keeps the size_t casts
    // below from truncating where size_t is 32 bits.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) >= smallest && static_cast<uint64_t>(st.st_size) <= SIZE_MAX) {
        int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
        flags |= MAP_POPULATE;  // the pages are wanted in order, all of them: map them in one call
#endif
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, flags, fd, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<const uint8_t*>(p);
            size_ = static_cast<size_t>(st.st_size);
        }
    }
    // A mapping stays valid after its descriptor closes, so this runs whether or not mmap
    // succeeded.
    close(fd);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
}

#else

MappedFile::MappedFile(const std::string&, size_t) {}
MappedFile::~MappedFile() {}

#endif

}  // namespace core
