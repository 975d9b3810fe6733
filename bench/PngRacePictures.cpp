/*
 * Generates one picture in memory and stores the same pixels in three formats, so that the
 * converters start from equal input. The files are named by size and reused when all three exist;
 * if one is missing, all are rebuilt. Contents are not compared, so a change to the pixels or a
 * layout shows only once a cached file is deleted.
 */
#include "PngRacePictures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "BenchPayloads.h"
#include "BenchSettings.h"
#include "PictureWriter.h"

namespace bench {

bool PreparePngRacePictures(int width, int height) {
    const std::string base = CurrentSettings().cacheDir + "/png-race-" + std::to_string(width) + "x" + std::to_string(height);
    const std::string cp2Path = base + ".cp2", bmpPath = base + ".bmp", ppmPath = base + ".ppm";
    // With an error code, exists returns false on trouble instead of throwing.
    std::error_code ec;
    if (!std::filesystem::exists(cp2Path, ec) || !std::filesystem::exists(bmpPath, ec) ||
        !std::filesystem::exists(ppmPath, ec)) {
        writers::StoredPicture picture;
        picture.width = width;
        picture.height = height;
        picture.bitDepth = 24;
        picture.rowLength = writers::PaddedRowLength(width, 24);
        const Bytes pixels = MakeBitmapPixels(width, height, 0x9A7Eu);
        const size_t rowBytes = static_cast<size_t>(width) * 3, rowLength = static_cast<size_t>(picture.rowLength);
        // Zeroed first because the copy fills only the pixels: at width 5 that is 15 bytes of a
        // 16-byte row.
        picture.rows.assign(rowLength * static_cast<size_t>(height), 0);
        for (size_t r = 0; r < static_cast<size_t>(height); ++r)
            std::memcpy(&picture.rows[r * rowLength], &pixels[r * rowBytes], rowBytes);
        // The BMP: the same bottom-up rows, padded to 4 bytes as the CP2's are.
        Bytes bmp(54, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        // 54 is the 14-byte file header plus the 40-byte info header; 8000 x 6000 gives 144000054
        // here.
        writers::PutLe32(bmp, 2, static_cast<uint32_t>(54 + picture.rows.size()));
        writers::PutLe32(bmp, 10, 54);
        writers::PutLe32(bmp, 14, 40);
        writers::PutLe32(bmp, 18, static_cast<uint32_t>(width));
        // A positive height tells readers that the rows run bottom-up.
        writers::PutLe32(bmp, 22, static_cast<uint32_t>(height));
        writers::PutLe16(bmp, 26, 1);
        writers::PutLe16(bmp, 28, 24);
        writers::PutLe32(bmp, 34, static_cast<uint32_t>(picture.rows.size()));
        bmp.insert(bmp.end(), picture.rows.begin(), picture.rows.end());
        // The PPM (what libvips reads natively): the same pixels top-down, red first.
        const std::string ppmHead = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        Bytes ppm(ppmHead.begin(), ppmHead.end());
        ppm.resize(ppmHead.size() + rowBytes * static_cast<size_t>(height));
        // PPM rows have no padding. With height 6000, output row 0 takes source row 5999, and each
        // triple is reversed.
        for (size_t r = 0; r < static_cast<size_t>(height); ++r) {
            const uint8_t* from = &pixels[(static_cast<size_t>(height) - 1 - r) * rowBytes];
            uint8_t* to = &ppm[ppmHead.size() + r * rowBytes];
            for (size_t x = 0; x < rowBytes; x += 3) {
                to[x] = from[x + 2];
                to[x + 1] = from[x + 1];
                to[x + 2] = from[x];
            }
        }
        if (!WriteWholeFile(bmpPath, bmp) || !WriteWholeFile(ppmPath, ppm) ||
            !WriteWholeFile(cp2Path, writers::WriteCp2(picture))) {
            std::fprintf(stderr, "cannot write the PNG race pictures in %s\n", CurrentSettings().cacheDir.c_str());
            return false;
        }
    }
    // Rewritten on every call: its name carries no size, so it must point to the pictures asked
    // for now.
    std::ofstream list(CurrentSettings().cacheDir + "/png-race.txt");
    list << "cp2 " << cp2Path << "\nbmp " << bmpPath << "\nppm " << ppmPath << "\n";
    return static_cast<bool>(list);
}

}  // namespace bench
