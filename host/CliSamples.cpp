// samples: a small set of files of every format and depth the plug-ins read, drawn here and
// written by our own writers, for trying the other commands (and for the demo).
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "ArchiveWriter.h"
#include "CliCommand.h"
#include "CliSupport.h"
#include "ImageFiles.h"
#include "PictureWriter.h"

namespace cli {
namespace {

struct SamplesOptions {
    std::string folder;
    bool force = false;
};

using host::RgbPicture;

// Every byte starts at 0, which is black, and rows follow one another without padding. The casts
// widen before multiplying, so the byte count is not worked out in 32 bits; 160 x 120 gives 57600
// bytes.
RgbPicture Canvas(int32_t w, int32_t h) {
    RgbPicture p;
    p.width = w;
    p.height = h;
    p.rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    return p;
}

// x and y are not checked, so callers must stay inside the picture, as the drawing loops do. Pixel
// x 2, y 1 of a picture 160 wide starts at byte (160 + 2) * 3 = 486.
void Put(RgbPicture& p, int32_t x, int32_t y, double r, double g, double b) {
    uint8_t* px = &p.rgb[(static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 3];
    // Limited before the cast, because converting a double that uint8_t cannot hold is undefined.
    // Fractions are cut, not rounded: 237.6 becomes 237.
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    px[0] = clamp(r), px[1] = clamp(g), px[2] = clamp(b);
}

// An evening sky over two ranges of hills, with a low sun: smooth gradients (many colours).
RgbPicture Sunset() {
    RgbPicture p = Canvas(160, 120);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const double t = y / 120.0;
            double r = 70 + 185 * t, g = 40 + 110 * t * t, b = 120 - 60 * t;
            const double dx = x - 110, dy = y - 70, d = std::sqrt(dx * dx + dy * dy);
            // The disc sets its colour outright, while the ring from 18 to 30 adds to the sky and
            // fades outwards: at distance 20 it adds 30 to red and 20 to green.
            if (d < 18) r = 255, g = 220 - d * 2, b = 90;
            else if (d < 30) r += (30 - d) * 3, g += (30 - d) * 2;
            // Both ranges are tested after the sun so that they cover it. At x 110, the sun's
            // middle column, this crest lies at about 83.9, so rows 84 to 87 of the disc are
            // hidden. The second range comes last and wins where they overlap.
            if (y > 82 + 10 * std::sin(x / 17.0)) r = 90 - t * 40, g = 60 - t * 20, b = 90 - t * 30;
            if (y > 96 + 8 * std::sin(x / 11.0 + 2)) r = 30, g = 35 + (x % 7), b = 45;
            Put(p, x, y, r, g, b);
        }
    return p;
}

// Coloured tiles with a diagonal band: few colours, kept exactly at 8 bits.
RgbPicture Tiles() {
    static const uint8_t colours[6][3] = {{230, 57, 70}, {241, 250, 238}, {168, 218, 220},
                                          {69, 123, 157}, {29, 53, 87}, {255, 183, 3}};
    RgbPicture p = Canvas(128, 96);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            // Later tests override earlier ones, so their order is the drawing order. Pixel (96,
            // 24) starts as tile colour 2, misses the band, becomes 4 as a grid line and ends as 0
            // inside the disc.
            size_t c = static_cast<size_t>((x / 16 + y / 16) % 2 == 0 ? 3 : 2);
            if (std::abs((x - y) - 16) < 10) c = 5;
            if ((x % 16 == 0) || (y % 16 == 0)) c = 4;
            if ((x - 96) * (x - 96) + (y - 24) * (y - 24) < 12 * 12) c = 0;
            Put(p, x, y, colours[c][0], colours[c][1], colours[c][2]);
        }
    return p;
}

// Rings of hue around a centre: every channel changes, which 16 bits show as fine steps.
RgbPicture Rings() {
    RgbPicture p = Canvas(120, 120);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const double d = std::sqrt((x - 60.0) * (x - 60.0) + (y - 60.0) * (y - 60.0)) / 6.0;
            // The sines keep each channel within 1 to 255. Offsets of about a third of a turn make
            // the channels peak at different distances: the centre, where d is 0, is drawn as 128,
            // 237, 17.
            Put(p, x, y, 128 + 127 * std::sin(d), 128 + 127 * std::sin(d + 2.1), 128 + 127 * std::sin(d + 4.2));
        }
    return p;
}

// Everything is built in memory before the first file is written. The first write that fails ends
// the run, and the files already written stay in the folder.
int Samples(const SamplesOptions& options) {
    std::string error;
    if (!MakeFolder(options.folder, error)) {
        Fail(options.folder, error);
        return kExitFailed;
    }
    using writers::PixelBlock;
    const RgbPicture sunset = Sunset(), tiles = Tiles(), rings = Rings();
    auto at = [](const RgbPicture& p, int depth) { return host::ToStoredPicture(p, depth); };
    struct Sample {
        const char* name;
        writers::Bytes bytes;
        const char* what;
    };
    std::vector<Sample> pictures = {
        {"SUNSET.AMP", writers::WriteAmp(at(sunset, 24)), "AMP, 24-bit"},
        {"TILES.AMP", writers::WriteAmp(at(tiles, 8)), "AMP, 8-bit (6 colours)"},
        {"SUNSET.CMP", writers::WriteCmp(at(sunset, 8)), "CMP, 8-bit (median-cut palette)"},
        {"RINGS.CMP", writers::WriteCmp(at(rings, 16)), "CMP, 16-bit"},
        {"TILES.CMP", writers::WriteCmp(at(tiles, 24)), "CMP, 24-bit"},
        {"TILES.GMP", writers::WriteSzdd(writers::WriteCmp(at(tiles, 8))), "GMP: 8-bit CMP in SZDD"},
        {"RINGS.FMP", writers::WriteSzdd(writers::WriteCmp(at(rings, 24))), "FMP: 24-bit CMP in SZDD"},
        {"TILES.CP2", writers::WriteCp2(at(tiles, 8), PixelBlock::Compressed), "CP2, 8-bit, compressed pixels"},
        {"RINGS.CP2", writers::WriteCp2(at(rings, 16)), "CP2, 16-bit"},
        {"SUNSET.CP2", writers::WriteCp2(at(sunset, 24), PixelBlock::Compressed), "CP2, 24-bit, compressed pixels"},
        {"SUNSETZ.CP2", writers::WriteSzdd(writers::WriteCp2(at(sunset, 16))), "CP2, 16-bit, in SZDD"},
    };
    std::vector<writers::ArchiveEntry> entries;
    // Collected before the archives join `pictures`, so that an archive holds the pictures but no
    // other archive.
    for (const Sample& s : pictures) entries.push_back({s.name, s.bytes, false});
    // An entry that is not a picture, which brings each archive to 12 entries.
    entries.push_back({"README.TXT", writers::Bytes{'S', 'a', 'm', 'p', 'l', 'e', 's', '.', '\n'}, false});
    const writers::Bytes cla = writers::WriteArchive(writers::ArchiveFlavor::Cla, entries);
    std::vector<Sample> archives = {
        {"GALLERY.CLA", cla, "CLA archive of every picture above"},
        {"GALLERYZ.CLA", writers::WriteSzdd(cla), "the same CLA archive in an SZDD container"},
        {"GALLERY.CPA", writers::WriteArchive(writers::ArchiveFlavor::Cpa, entries), "the same as a CPA archive"},
    };
    pictures.insert(pictures.end(), archives.begin(), archives.end());
    for (const Sample& s : pictures) {
        const std::string path = JoinPath(options.folder, s.name);
        if (!WriteOutput(path, s.bytes, options.force, error)) {
            Fail(path, error);
            return kExitFailed;
        }
        if (!gGlobal.quiet) std::printf("  wrote %-28s %7zu bytes  %s\n", path.c_str(), s.bytes.size(), s.what);
    }
    return kExitOk;
}

}  // namespace

Command AddSamplesCommand(CLI::App& app) {
    // Shared because the parser fills these fields after this function has returned; the copy held
    // by `run` keeps them alive until then.
    auto options = std::make_shared<SamplesOptions>();
    Command command;
    command.usesPlugins = false;
    command.parser = app.add_subcommand("samples", "write a small sample set of every format and depth into DIR");
    command.parser->add_option("DIR", options->folder, "folder for the samples")->required();
    command.parser->add_flag("-f,--force", options->force, "replace files that exist");
    command.run = [options](const vel_plugins*) { return Samples(*options); };
    return command;
}

}  // namespace cli
