// Writes the seed corpus of every fuzz target into a folder, one subfolder per target, from
// our own writers and readable parameters: velmorin-fuzz-seeds OUTPUT_FOLDER. Each seed is the
// control bytes its target reads first, then a file the plug-ins read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "HostRecordLayout.h"
#include "PictureInputSeeds.h"
#include "PictureWriter.h"

namespace {

namespace fs = std::filesystem;
using writers::Bytes;

// Set once by `main` before the first call of `Seed`, which builds each path from it.
fs::path gRoot;

// Control bytes and file are joined with no separator, so the control part must have exactly the
// length its target takes off. An existing file is replaced, so a name must be unique within its
// target or the later seed wins.
void Seed(const std::string& target, const std::string& name, const Bytes& control, const Bytes& file) {
    const fs::path dir = gRoot / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(control.data()), static_cast<std::streamsize>(control.size()));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Works on its own copy, and input of `n` bytes or fewer comes back whole.
Bytes Cut(Bytes b, size_t n) {
    if (b.size() > n) b.resize(n);
    return b;
}

// The name becomes a file name under each target folder, alone or with a suffix.
struct Named {
    std::string name;
    Bytes bytes;
};

std::vector<Named> Archives() {
    using writers::ArchiveEntry;
    using writers::ArchiveFlavor;
    // The middle entry is the empty slot of the seed names; lying between two others, it leaves
    // slot 2 behind a gap.
    const std::vector<ArchiveEntry> three = {
        {"README.TXT", Text("plain text entry\n"), false},
        {"GONE.BIN", Text("never listed"), true},
        {"PICTURE.CMP", Bytes(40, 0x5A), false},
    };
    const std::vector<ArchiveEntry> one = {{"ONE", Text("x"), false}};
    // Both names are exactly 16 characters and differ only in case, so a lookup that ignores case
    // can match either.
    const std::vector<ArchiveEntry> sixteen = {{"SIXTEEN-CHARS.AB", Text("no NUL in the name field"), false},
                                               {"sixteen-chars.ab", Text("same name, small letters"), false}};
    const Bytes cla = writers::WriteArchive(ArchiveFlavor::Cla, three);
    const Bytes cpa = writers::WriteArchive(ArchiveFlavor::Cpa, three);
    // The directory cut falls inside an entry: slots are 32 bytes after a 32-byte header, so the
    // second spans 64 to 96 and 80 is its middle.
    return {
        {"cla-three-slots-one-empty", cla},
        {"cpa-three-slots-one-empty", cpa},
        {"cla-one-entry", writers::WriteArchive(ArchiveFlavor::Cla, one)},
        {"cla-sixteen-char-names", writers::WriteArchive(ArchiveFlavor::Cla, sixteen)},
        {"cla-truncated-in-data", Cut(cla, cla.size() - 20)},
        {"cla-truncated-in-directory", Cut(cla, 80)},
        {"cla-szdd-compressed", writers::WriteSzdd(cla, writers::SzddEncoding::Compress)},
        {"cla-szdd-literals", writers::WriteSzdd(cla, writers::SzddEncoding::Literals)},
        {"cpa-szdd-not-read", writers::WriteSzdd(cpa, writers::SzddEncoding::Literals)},
    };
}

std::vector<Named> Pictures() {
    using writers::PatternPicture;
    using writers::PixelBlock;
    const auto p8 = PatternPicture(5, 3, 8, 1, 16);
    const auto p16 = PatternPicture(3, 2, 16, 2);
    const auto p24 = PatternPicture(4, 3, 24, 3);
    const auto big8 = PatternPicture(33, 9, 8, 4, 256);
    // Kept in variables because the same bytes are used again below, wrapped in SZDD and, for this
    // one, cut short.
    const Bytes cmp8 = writers::WriteCmp(p8);
    const Bytes cp2c = writers::WriteCp2(big8, PixelBlock::Compressed);
    // The first element must stay an AMP picture: `main` takes `pictures[0]` for its
    // `amp-at-offset-100` seed.
    return {
        {"amp-8bit-16-colours", writers::WriteAmp(p8)},
        {"amp-24bit", writers::WriteAmp(p24)},
        {"cmp-8bit", cmp8},
        {"cmp-16bit", writers::WriteCmp(p16)},
        {"cmp-24bit", writers::WriteCmp(p24)},
        {"cp2-8bit-stored", writers::WriteCp2(p8)},
        {"cp2-16bit-stored", writers::WriteCp2(p16)},
        {"cp2-24bit-compressed", writers::WriteCp2(p24, PixelBlock::Compressed)},
        {"cp2-8bit-compressed", cp2c},
        {"gmp-cmp-in-szdd", writers::WriteSzdd(cmp8)},
        {"cp2-in-szdd", writers::WriteSzdd(cp2c)},
        {"cmp-truncated-in-pixels", Cut(cmp8, cmp8.size() - 7)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    // Both sets are built once and shared, so one archive or picture appears under several targets
    // with different control bytes.
    const std::vector<Named> archives = Archives();
    const std::vector<Named> pictures = Pictures();

    // The routines on plain memory.
    const Bytes text = Text("VELMORIN VELMORIN packed archive, packed picture, packed again and again. ");
    // The 74-byte text is repeated until 6000 bytes are reached: 82 copies, 6068 bytes, more than
    // the 4096-byte window of SZDD's LZSS.
    Bytes long_text;
    while (long_text.size() < 6000) long_text.insert(long_text.end(), text.begin(), text.end());
    Seed("expand_lzss", "text", {0xFF, 0x00}, writers::EncodeLzss(text.data(), text.size()));
    Seed("expand_lzss", "window-wraps", {0x00, 0x20}, writers::EncodeLzss(long_text.data(), long_text.size()));
    // The first byte is the flags, one bit for each item that follows; all eight set means eight
    // plain bytes, A to H.
    Seed("expand_lzss", "eight-literals", {0x40, 0x00}, {0xFF, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48});
    // Read as SZDD's LZSS: one literal A lands at window position 0xFF0, then F0 F2 copies 2 + 3 =
    // 5 bytes from 0xFF0. Only the first is there when the copy starts; the others are read just
    // after being written, giving six As.
    Seed("expand_lzss", "reference-reads-what-it-writes", {0x06, 0x00}, {0x01, 0x41, 0xF0, 0xF2});
    // Read the same way, FE F1 copies 1 + 3 = 4 bytes from 0xFFE, so the copy passes the window's
    // last position, 0xFFF, and goes on at 0.
    Seed("expand_lzss", "window-edge", {0x40, 0x00}, {0x00, 0xFE, 0xF1});

    // Only the first `kHostHeadLength` bytes are kept, and with no control bytes the seed is the
    // head alone.
    for (const Named& a : archives) Seed("recognize_archive", a.name, {}, Cut(a.bytes, kHostHeadLength));
    for (const Named& p : pictures) Seed("recognize_picture", p.name, {}, Cut(p.bytes, kHostHeadLength));

    // mode 0: inputLength = the bytes present + the signed low byte of the length field.
    const auto rows = writers::PatternPicture(20, 6, 24, 9).rows;
    // The cast keeps the low byte of the row size, so 360 bytes would be given as 104.
    Seed("expand_pixel_stream", "picture-rows", {0x00, 0, 0, 0, 0, static_cast<uint8_t>(rows.size()), 0},
         writers::EncodePixelStream(rows));
    Seed("expand_pixel_stream", "short-back-copy", {0x00, 0, 0, 0, 0, 8, 0}, {0x41, 0x00, 0x04, 0x01, 0x00});
    Seed("expand_pixel_stream", "cut-token", {0x00, 4, 0, 0, 0, 16, 0}, {0x41, 0x42, 0x00, 0x03});

    Seed("standin_lz32", "szdd-text", {7, 10, 0, 0, 0, 200, 0, 33}, writers::WriteSzdd(long_text));
    // The same target also gets text without an SZDD wrapper.
    Seed("standin_lz32", "plain-file", {3, 5, 0, 1, 0, 0, 0, 9}, text);

    for (const Named& a : archives) {
        Seed("get_archive_info_memory", a.name, {0, 0, 0}, a.bytes);
        Seed("get_file_info_memory", a.name, {0, 0, 0, 2, 0}, a.bytes);
        // The suffix keeps this from overwriting the seed of the line above, which has the same
        // target and archive.
        Seed("get_file_info_memory", a.name + "-any-case", {0x80, 0, 0, 0x82, 0}, a.bytes);
        Seed("get_file_memory", a.name + "-slot-0", {0, 0, 0, 32, 0}, a.bytes);
        // Slot 2 is asked of each archive, also of those with fewer than three entries.
        Seed("get_file_memory", a.name + "-slot-2", {0, 0, 0, 96, 0}, a.bytes);
        Seed("archive_file", a.name, {0, 1, 0, 0, 64, 0}, a.bytes);
    }
    for (const Named& a : archives) Seed("core", a.name, {}, a.bytes);
    {
        // 64 slots that each claim 256 MiB, in a few KiB: each entry is looked at by its head.
        std::vector<writers::ArchiveEntry> many;
        // One byte of data an entry keeps the archive small; the sizes are raised afterwards in
        // the finished bytes.
        for (int i = 0; i < 64; ++i) many.push_back({"E" + std::to_string(i) + ".BIN", Bytes{1}, false});
        Bytes claims = writers::WriteArchive(writers::ArchiveFlavor::Cla, many);
        // Overwrites the size 20 bytes into each 32-byte slot after the 32-byte header: offset 52
        // for slot 0, 2068 for slot 63. Together the slots claim 16 GiB.
        for (uint32_t slot = 0; slot < 64; ++slot) writers::PutLe32(claims, 32 + 32 * slot + 20, 256u << 20);
        Seed("core", "claims-256-mib-a-slot", {}, claims);
        // Wrapped only after the sizes are patched, so the expanded archive makes the same claims.
        Seed("core", "claims-256-mib-a-slot-szdd", {}, writers::WriteSzdd(claims));
    }
    for (const Named& p : pictures) Seed("core", p.name, {}, p.bytes);
    {
        // The writer: pixels of a few colours and of many, in every format and depth.
        Bytes few, many;
        // 192 pixels of 3 bytes. `few` cycles through five colours, as v is 0, 50, 100, 150 or
        // 200; `many` has 192 different ones, since i * 7 does not repeat modulo 256 in that
        // range.
        for (uint32_t i = 0; i < 16 * 12; ++i) {
            const uint8_t v = static_cast<uint8_t>(i % 5 * 50);
            few.insert(few.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)});
            many.insert(many.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 29)});
        }
        // The position in this list is also the first control byte, so reordering it would part
        // the seed names from what they ask for.
        const char* formats[] = {"amp", "cmp", "cp2", "gmp", "fmp"};
        for (uint8_t f = 0; f < 5; ++f) {
            // The depth goes into the control bytes as bytes a pixel, 1 to 3, and into the name as
            // 8, 16 or 24 bits.
            for (uint8_t d = 1; d < 4; ++d) {
                const std::string name = std::string(formats[f]) + "-" + std::to_string(8 * d);
                Seed("core_encode", name + "-few", {f, d, 0, 15}, few);
                // Only CP2, index 2, gets a 3 as its third control byte, and only with many
                // colours.
                Seed("core_encode", name + "-many", {f, d, static_cast<uint8_t>(f == 2 ? 3 : 0), 15}, many);
            }
        }
        // The last control byte is 1 here, where the 16-pixel-wide pictures above give 15.
        Seed("core_encode", "cmp-24-two-wide", {1, 3, 0, 1}, few);
    }
    for (const Named& p : pictures) {
        Seed("get_picture_info_memory", p.name, {0}, p.bytes);
        Seed("get_picture_memory", p.name, {0, 0, 0, 0xFF}, p.bytes);
        Seed("picture_file", p.name, {0, 0, 0, 0, 0, 0xFF}, p.bytes);
    }
    // The 100 filler bytes put the picture at the offset named by the first control byte below.
    Bytes atHundred(100, 0xEE);
    atHundred.insert(atHundred.end(), pictures[0].bytes.begin(), pictures[0].bytes.end());
    Seed("picture_file", "amp-at-offset-100", {100, 0, 0, 0, 0, 0xFF}, atHundred);

    // The reader encode uses: every format under the loose limits, and two under the tight ones.
    fs::create_directories(gRoot / "picture_input");
    // The folder is created beforehand because the TIFF writer puts its scratch file there before
    // `Seed` has run for this target.
    for (const auto& p : fuzzseeds::PictureInputSeeds((gRoot / "picture_input").string())) {
        Seed("picture_input", p.name, {0x00}, p.bytes);
        // Chosen by name, so renaming either picture in `PictureInputSeeds` would drop its second
        // seed without an error.
        if (p.name == "png-rgb" || p.name == "ppm-raw-8") Seed("picture_input", p.name + "-tight-limits", {0x01}, p.bytes);
    }
    return 0;
}
