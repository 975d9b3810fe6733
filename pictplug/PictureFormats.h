// AMP, CMP and CP2 pictures, and CMP / CP2 stored whole in an SZDD container: recognition and
// the geometry every kind yields. Layouts: PictureLayout.h.
#pragma once

#include <cstdint>

#include "SzddHead.h"

enum PictureKind : int32_t {
    PICTURE_NONE = -1,     // nothing recognized
    PICTURE_AMP = 0,       // AMP ("AM" + DIB file layout)
    PICTURE_CMP = 1,       // CMP
    PICTURE_CP2 = 2,       // CP2
    PICTURE_GMP = 3,       // CMP inside an SZDD container
    PICTURE_CP2_SZDD = 4,  // CP2 inside an SZDD container
};

// What decoding needs of a picture, whatever its kind. Offsets count from the first byte of the
// content (the image, or the expanded content of a picture in an SZDD container).
struct PictureGeometry {
    int32_t width;
    int32_t height;
    int32_t bitDepth;        // stored depth: 8, 16 or 24
    int32_t compression;     // 0 stored rows, 1 compressed pixel block (CP2 only)
    int32_t paletteEntries;  // colour-table entries of an 8-bit picture
    int32_t paletteOffset;
    int32_t pixelOffset;
    int32_t rowLength;       // distance between stored rows, in bytes
    bool tableUsable;        // false for an 8-bit CMP whose colorCount is the true-colour 0x1000000
};

// What recognition found, handed on so that nothing recognizes or expands the head again.
struct RecognizedPicture {
    PictureKind kind = PICTURE_NONE;
    // A picture in an SZDD container: the first 64 stream bytes expanded, holding its header.
    uint8_t expandedHead[kSzddExpandedHeadSize] = {};

    bool InSzdd() const { return kind == PICTURE_GMP || kind == PICTURE_CP2_SZDD; }
    // The header the geometry is read from: the expanded head, or the picture's own first bytes.
    const uint8_t* Header(const uint8_t* head) const { return InSzdd() ? expandedHead : head; }
};

// The header of the kind; for a picture in an SZDD container, that of the picture inside.
uint32_t HeaderSizeOf(PictureKind kind);

// Stores PICTURE_NONE in found->kind, then runs the CMP, CP2, AMP and SZDD tests in that order
// (the last expands the head into found->expandedHead). Returns 1 with the kind found, or 0.
// Reads no byte of head at or past length.
int32_t RecognizePicture(const uint8_t* head, uint32_t length, RecognizedPicture* found);

// The geometry of a recognized picture of kind 0-4; for kinds 3 and 4, image is the expanded
// head (RecognizedPicture::Header). The caller vouches for the header bytes of the kind.
PictureGeometry ReadPictureGeometry(PictureKind kind, const uint8_t* image);
