// Picture information from a head.
#include "PictureInfo.h"

#include <cstring>

#include "ExpandLzss.h"
#include "HostContract.h"
#include "PictureFormats.h"
#include "SzddFormat.h"

Outcome DescribePicture(const uint8_t* head, PictureInfo* pictureInfo) {
    PictureKind kind = PICTURE_NONE;
    if (RecognizePicture(head, kHostHeadLength, &kind) == 0) return Outcome::NotRecognized;
    PictureGeometry geometry;
    if (kind == PICTURE_GMP || kind == PICTURE_CP2_SZDD) {
        // The expansion made during recognition is not kept; the inner header is read again.
        uint8_t expanded[kExpandedHeadSize] = {};
        ExpandLzss(head + kSzddStreamOffset, kExpandedHeadSize, expanded, kExpandedHeadSize);
        geometry = ReadPictureGeometry(kind, expanded);
    } else {
        geometry = ReadPictureGeometry(kind, head);
    }
    PictureInfo info;
    info.left = 0;
    info.top = 0;
    info.width = geometry.width;
    info.height = geometry.height;
    info.xDensity = 1;
    info.yDensity = 1;
    info.colorDepth = static_cast<int16_t>(geometry.bitDepth);
    info.infoText = 0;
    std::memcpy(pictureInfo, &info, sizeof info);  // the host's record may sit at any address
    return Outcome::Done;
}
