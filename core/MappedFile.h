// A file's bytes mapped read-only, so that a large picture reaches the plug-in as its memory
// input with no copy made: read into a fresh block instead, every page of it would first be
// cleared by the system, then filled by the copy. POSIX systems only; elsewhere, and for a
// file that cannot be mapped, Data() is null and the caller reads the file as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// Whether this process decodes large picture files from a mapping; off unless the program turns
// it on. A mapped file that another program shortens during the decode stops the process
// (SIGBUS): a command run on a file may take that risk for its speed, a viewer, thumbnailer or
// interpreter that loads the library may not, so the library reads files unless told.
void AllowMappedPictureFiles(bool allowed);
bool MappedPictureFilesAllowed();

class MappedFile {
public:
    // Maps files of at least `smallest` bytes (below that a read costs less than a mapping).
    MappedFile(const std::string& path, size_t smallest);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace core
