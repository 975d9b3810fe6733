// Whether a picture file holds all the data its header promises. pictplug decodes a picture
// whose data ends early with the rest as zeros (and the result code says nothing of it), so
// the host measures the file itself: the bytes the header's geometry needs against the bytes
// present, and for an SZDD container the bytes its stream expands to against expandedSize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

struct PictureData {
    bool measured = false;  // false: not a picture of ours, nothing to say
    bool container = false;  // true: the SZDD stream is what ends early
    uint64_t needed = 0;
    uint64_t present = 0;
    bool Whole() const { return !measured || present >= needed; }
    // "its data ends early (120 of 4096 bytes)", "" when whole.
    std::string Shortfall() const;
};

PictureData MeasurePicture(const uint8_t* image, size_t length);
// For a file read only in part: its first `headLength` bytes (2048 are enough unless it is an
// SZDD container, which is measured whole) and its size.
PictureData MeasurePicture(const uint8_t* head, size_t headLength, uint64_t fileLength);

}  // namespace host
