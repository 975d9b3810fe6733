/*
 * Builds zero-padded memory images for the plug-ins to read, and copies the blocks they return
 * into vectors, so callers compare bytes and need not hold the handle.
 */
#include "HostSide.h"

#include <cstring>

namespace hostside {

Bytes HostImage(const uint8_t* data, size_t size, size_t atLeast) {
    Bytes image(size > atLeast ? size : atLeast, 0);
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) std::memcpy(image.data(), data, size);
    return image;
}

Bytes HostImage(Bytes file, size_t atLeast) {
    if (file.size() < atLeast) file.resize(atLeast, 0);
    return file;
}

Bytes BlockBytes(HLOCAL block, bool* locked) {
    if (locked != nullptr) *locked = true;
    Bytes out;
    if (block == nullptr) return out;
    const SIZE_T size = LocalSize(block);
    const auto* p = static_cast<const uint8_t*>(LocalLock(block));
    if (p == nullptr) {
        // A block of size 0 has nothing to lock, so a null pointer counts as failure only when
        // there are bytes.
        if (locked != nullptr) *locked = size == 0;
        return out;
    }
    out.assign(p, p + size);
    LocalUnlock(block);
    return out;
}

Bytes TakeBlock(HLOCAL block, bool* locked) {
    Bytes out = BlockBytes(block, locked);
    if (block != nullptr) LocalFree(block);
    return out;
}

}  // namespace hostside
