// The picture information the host asks for: how the record is filled from what recognition
// found.
#pragma once

#include "HostRecords.h"  // PictureInfo
#include "PictureFormats.h"

// Writes all eight fields of the host's record from the geometry of a recognized picture (for a
// picture in an SZDD container, that of the header in its expanded head).
void DescribePicture(const PictureGeometry& geometry, PictureInfo* pictureInfo);
