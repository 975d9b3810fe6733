// The input stage of the picture plug-in: the bytes of a picture for one call. A file is loaded
// from the host's offset to its end, a memory image is read in place, recognition runs once
// over its head, and a picture stored in an SZDD container is expanded whole into its content;
// from a file, its stream is read on in pieces as it is expanded, into no block of its own.
// Each export's one switch on the input kind is TakePictureImage.
#pragma once

#include <cstdint>

#include "Holders.h"
#include "HostContract.h"
#include "Outcome.h"
#include "PictureFormats.h"

// The picture image of one call: the file's tail (owned) or the host's memory image (borrowed),
// and what recognition found in it. An SZDD container from a file is its head, read, and the
// rest of the file, still open, read on only when the content is needed.
struct PictureImage {
    FileHolder file;          // an SZDD container's, at the first byte not read yet
    WorkBufferHolder loaded;  // the file's tail, or the block an SZDD container's stream is read through
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;  // bytes that exist at `bytes`
    uint32_t unread = 0;  // bytes of the file after them, not read yet
    uint8_t head[kHostHeadLength];  // an SZDD container's first bytes, from its file
    RecognizedPicture found;
    PictureGeometry geometry = {};  // from the header recognition found
};

// How long a memory image is: GetPictureInfo is vouched 2048 bytes (offsetOrLength is not read),
// GetPicture is told the length in offsetOrLength (0 or negative: no bytes).
enum class MemoryLength { HostHead, Given };

// INPUT_FILE: loads the file from offsetOrLength to its end; of an SZDD container only the
// head, and takes the block (kLzssFilePiece bytes, or the tail's length when shorter) that the
// rest is read through, in both exports, so that a refused block answers as the copy of the
// whole file did. Refused when the file cannot be opened (CannotOpen), the offset is negative
// or not before the end, the tail is longer than 2^31 - 1 bytes, or the read fails or delivers
// short (CannotRead), or there is no memory for the copy or the block (NoInputMemory).
// INPUT_MEMORY: the host's image. Other kinds: Unsupported. Then
// recognition over the image's 2048-byte head (an image shorter than that reads as followed by
// zeros, and no byte past it is read): NotRecognized when it is none of the kinds; otherwise
// `found` and `geometry` are filled.
Outcome TakePictureImage(const char* source, int32_t offsetOrLength, uint32_t flags, MemoryLength memory,
                         PictureImage* image);

// The bytes the geometry describes: the image itself, or the expanded content of a picture in an
// SZDD container (expandedSize bytes, cleared first: what a short stream does not produce reads
// as zero).
struct PictureContent {
    WorkBufferHolder expanded;
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
};

// The content of a recognized image. NotRecognized when the content does not hold the header of
// its kind whole (for SZDD, when the stream does not yield it); NoWorkMemory when the expanded
// content cannot be had, or expandedSize is above 2^31 - 1; CannotRead when a read of the rest
// of an SZDD container's file fails or delivers short (every byte of it is read, as a whole-file
// read would, whether or not the content needs it).
Outcome OpenPictureContent(PictureImage& image, PictureContent* content);
