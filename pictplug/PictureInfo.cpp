// Picture information from what recognition found.
#include "PictureInfo.h"

#include <cstring>

void DescribePicture(const PictureGeometry& geometry, PictureInfo* pictureInfo) {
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
}
