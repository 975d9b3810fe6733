// GetPluginInfo's copy and IsSupported's head, shared by both plug-ins.

#include "PluginFrame.h"

#include <cstring>

namespace {

// Values below this are file handles the host owns; anything else is an address.
constexpr DWORD_PTR kFirstHeadAddress = 0x10000;

}  // namespace

int32_t CopyPluginInfo(const InfoStringTable& table, int32_t infoIndex, char* buffer, int32_t bufferLength) {
    if (infoIndex < 0 || infoIndex >= table.count) return 0;
    // No room even for the NUL: the copy rule would give a negative count, so nothing is written.
    if (bufferLength <= 0) return 0;
    const char* text = table.entries[infoIndex];
    const size_t textLength = std::strlen(text);
    const auto room = static_cast<size_t>(bufferLength - 1);
    const size_t n = textLength < room ? textLength : room;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

int32_t TestFormat(DWORD_PTR fileOrHead, HeadRecognizer recognizer) {
    if (fileOrHead >= kFirstHeadAddress) {
        // The host vouches for kHostHeadLength readable bytes at the address.
        return recognizer(reinterpret_cast<const uint8_t*>(fileOrHead), kHostHeadLength) != 0 ? 1 : 0;
    }
    // An open handle: one read from wherever the host left it; the position it ends at and the
    // handle itself stay the host's.
    uint8_t head[kHostHeadLength];
    DWORD delivered = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(fileOrHead), head, kHostHeadLength, &delivered, nullptr)) return 0;
    // The recognizers are held to `delivered` bytes; the rest is cleared anyway so that a
    // short read never leaves stack bytes of earlier calls in the buffer.
    std::memset(head + delivered, 0, kHostHeadLength - delivered);
    return recognizer(head, delivered) != 0 ? 1 : 0;
}
