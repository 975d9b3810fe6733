// encode: a picture of a common format written as one of ours (AMP, CMP, CP2; GMP and FMP are
// a CMP in an SZDD container), at 8, 16 or 24 bits.
#include <cctype>
#include <cstdio>
#include <string>

#include "ArchiveWriter.h"
#include "CliCommand.h"
#include "CliSupport.h"
#include "FileOperands.h"
#include "ImageFiles.h"
#include "OutputFiles.h"
#include "PictureInput.h"
#include "PictureWriter.h"
#include "TextOutput.h"

namespace cli {
namespace {

struct EncodeOptions {
    std::string input;
    std::string output;
    std::string format;  // amp, cmp, cp2; "" = from the extension
    int depth = 0;       // 0 = 24
    bool compress = false;  // CP2: compressed pixel block
    bool szdd = false;      // CMP, CP2: in an SZDD container
    bool force = false;
    std::string background = "black";  // what transparent pixels are blended onto
    uint64_t maxPixels = kDefaultMaxPixels;
};

// The picture format and container that OUT names; "" after saying why it cannot be told.
std::string EncodeFormat(const EncodeOptions& options, bool& szdd) {
    const std::string ext = Extension(options.output);
    std::string implied;
    if (ext == "AMP" || ext == "CMP" || ext == "CP2") {
        for (char c : ext) implied += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (ext == "GMP" || ext == "FMP") {
        implied = "cmp";
        szdd = true;
    } else if (ext != "BMP") {
        Fail(options.output, "the name must end in .AMP, .CMP, .CP2, .GMP, .FMP, or .BMP with --format cmp|cp2");
        return "";
    }
    if (ext == "BMP") {
        if (options.format == "cmp" || options.format == "cp2") return options.format;
        Fail(options.output, options.format.empty() ? "a .BMP name holds a CMP or a CP2 picture; say which with --format cmp|cp2"
                                                    : "a .BMP name holds a CMP or a CP2 picture, not " + options.format);
        return "";
    }
    if (!options.format.empty() && options.format != implied) {
        const std::string holds = szdd ? "a CMP picture in an SZDD container" : "an " + ext + " picture";
        Fail(options.output, "a ." + ext + " name holds " + holds + "; --format " + options.format + " disagrees");
        return "";
    }
    return implied;
}

int Encode(const EncodeOptions& options) {
    bool szdd = options.szdd;
    const std::string format = EncodeFormat(options, szdd);
    if (format.empty()) return kExitUsage;
    const int depth = options.depth == 0 ? 24 : options.depth;
    if (format == "amp" && depth == 16) {
        Fail(options.output, "an AMP picture holds 8 or 24 bits a pixel");
        return kExitUsage;
    }
    if (options.compress && format != "cp2") {
        Fail(options.output, "--compress packs the pixels of a CP2 picture; use --szdd for a CMP");
        return kExitUsage;
    }
    if (szdd && format == "amp") {
        Fail(options.output, "an AMP picture cannot be stored in an SZDD container");
        return kExitUsage;
    }
    host::Rgb background;
    if (!host::ParseColour(options.background, background)) {
        Fail(options.background, "not a colour (black, white, #RRGGBB)");
        return kExitUsage;
    }
    host::RgbPicture picture;
    std::string error;
    std::FILE* in = OpenInput(options.input, error);
    // CMP sizes are signed 16-bit; the other formats are held to the same side for one rule.
    const bool read = in != nullptr && host::ReadPicture(in, background, 32767, options.maxPixels, picture, error);
    if (in != nullptr) std::fclose(in);
    if (!read) {
        Fail(options.input, error);
        return kExitFailed;
    }
    if (format == "cmp" && depth > 8 && picture.width < 3) {
        // A CMP tells its depth from the row length only; below 3 pixels it reads as 8 bits.
        Fail(options.output, "a CMP picture narrower than 3 pixels can only hold 8 bits a pixel");
        return kExitFailed;
    }
    const writers::StoredPicture stored = host::ToStoredPicture(picture, depth);
    writers::Bytes out;
    if (format == "amp") {
        out = writers::WriteAmp(stored);
    } else if (format == "cmp") {
        out = writers::WriteCmp(stored);
    } else {
        out = writers::WriteCp2(stored, options.compress ? writers::PixelBlock::Compressed : writers::PixelBlock::Stored);
    }
    if (szdd) out = writers::WriteSzdd(out);
    if (!WriteOutput(options.output, out, options.force, error)) {
        Fail(options.output, error);
        return kExitFailed;
    }
    if (gGlobal.quiet) return kExitOk;
    std::printf("encoded %s as %s%s, %d x %d, %d-bit%s (%zu bytes)\n", Printable(Shown(options.input)).c_str(),
                Printable(options.output).c_str(), szdd ? " (SZDD)" : "", picture.width, picture.height, depth,
                options.compress ? ", compressed pixels" : "", out.size());
    return kExitOk;
}

}  // namespace

Command AddEncodeCommand(CLI::App& app) {
    auto options = std::make_shared<EncodeOptions>();
    Command command;
    command.usesPlugins = false;
    CLI::App* cmd = command.parser =
        app.add_subcommand("encode", "write a picture (PNG, JPEG, BMP, GIF, ...) as an AMP, CMP, CP2 or GMP");
    cmd->add_option("IN", options->input, "a PNG, JPEG, BMP, GIF, TGA, PSD or PNM picture (- for standard input)")->required();
    cmd->add_option("OUT", options->output,
                    "OUT.AMP, OUT.CMP, OUT.CP2, OUT.GMP / OUT.FMP (a CMP in SZDD), or OUT.BMP with --format")
        ->required();
    cmd->add_option("--format", options->format, "amp, cmp or cp2 (default: from OUT's extension)")
        ->check(CLI::IsMember({"amp", "cmp", "cp2"}));
    cmd->add_option("--depth", options->depth, "bits a stored pixel: 8, 16 or 24 (default 24)")
        ->check(CLI::IsMember({8, 16, 24}));
    cmd->add_flag("--compress", options->compress, "CP2: compress the pixel block");
    cmd->add_flag("--szdd", options->szdd, "CMP, CP2: store the picture in an SZDD container");
    cmd->add_option("--background", options->background, "colour under transparent pixels: black (default), white, #RRGGBB")
        ->type_name("COLOUR");
    cmd->add_option("--max-pixels", options->maxPixels, kPixelsHelp)->check(CLI::PositiveNumber)->type_name("N");
    cmd->add_flag("-f,--force", options->force, "replace OUT if it exists");
    command.run = [options](const vel_plugins*) {
        return RunOnFile(options->input, "encode", [&] { return Encode(*options); });
    };
    return command;
}

}  // namespace cli
