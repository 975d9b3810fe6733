// encode: a picture of a common format written as one of ours (AMP, CMP, CP2; GMP and FMP are
// a CMP in an SZDD container), at 8, 16 or 24 bits.
#include <cctype>
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "CliSupport.h"
#include "FileOperands.h"
#include "ImageFiles.h"
#include "OutputFiles.h"
#include "PictureInput.h"
#include "PictureWriter.h"
#include "TextOutput.h"
#include "velmorin.h"

namespace cli {
namespace {

// Turns one input picture into an encoded file in three stages: settle the format, read the
// pixels, then encode and write. The parser fills these fields, and Encode asks EncodeFormat for
// the format and container before it checks the whole combination with the core. Option mistakes
// therefore end with the usage code before the input is opened, while read, encode and write
// failures give the general failure code. The output is written last, from a finished block in
// memory.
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
    // The comparisons below use upper-case spellings, while the core and --format use lower case,
    // so the extension is folded before it is returned.
    const std::string ext = Extension(options.output);
    std::string implied;
    if (ext == "AMP" || ext == "CMP" || ext == "CP2") {
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values.
        for (char c : ext) implied += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (ext == "GMP" || ext == "FMP") {
        implied = "cmp";
        // Set here but never cleared, so --szdd given with a .CMP or .CP2 name survives. OUT.GMP
        // gives "cmp" with szdd true even without the flag.
        szdd = true;
    } else if (ext != "BMP") {
        Fail(options.output, "the name must end in .AMP, .CMP, .CP2, .GMP, .FMP, or .BMP with --format cmp|cp2");
        return "";
    }
    // BMP leaves `implied` empty, so it must return within this block; only an explicit cmp or cp2
    // settles the format.
    if (ext == "BMP") {
        if (options.format == "cmp" || options.format == "cp2") return options.format;
        Fail(options.output, options.format.empty() ? "a .BMP name holds a CMP or a CP2 picture; say which with --format cmp|cp2"
                                                    : "a .BMP name holds a CMP or a CP2 picture, not " + options.format);
        return "";
    }
    // An explicit --format may only repeat what the extension implies: OUT.GMP accepts cmp and
    // refuses cp2.
    if (!options.format.empty() && options.format != implied) {
        const std::string holds = szdd ? "a CMP picture in an SZDD container" : "an " + ext + " picture";
        Fail(options.output, "a ." + ext + " name holds " + holds + "; --format " + options.format + " disagrees");
        return "";
    }
    return implied;
}

int Encode(const EncodeOptions& options) {
    // A local copy, because EncodeFormat may switch the container on while the options stay const.
    bool szdd = options.szdd;
    const std::string format = EncodeFormat(options, szdd);
    if (format.empty()) return kExitUsage;
    // `format` must outlive the encode call below, since `encoding` keeps only a pointer to its
    // characters.
    const int depth = options.depth == 0 ? 24 : options.depth;
    // What the format holds is the host core's rule, told before the input is read.
    const vel_encoding encoding{format.c_str(), depth, options.compress ? 1 : 0, szdd ? 1 : 0};
    vel_error error;
    if (vel_check_encoding(&encoding, -1, &error) != VEL_OK) {
        Fail(options.output, error.message);
        return kExitUsage;
    }
    host::Rgb background;
    if (!host::ParseColour(options.background, background)) {
        Fail(options.background, "not a colour (black, white, #RRGGBB)");
        return kExitUsage;
    }
    host::RgbPicture picture;
    std::string problem;
    std::FILE* in = OpenInput(options.input, problem);
    // CMP sizes are signed 16-bit; the other formats are held to the same side for one rule.
    const bool read = in != nullptr && host::ReadPicture(in, background, 32767, options.maxPixels, picture, problem);
    // Closed before the result is checked, so a failed read releases the stream too; fclose must
    // not be given null.
    if (in != nullptr) std::fclose(in);
    if (!read) {
        Fail(options.input, problem);
        return kExitFailed;
    }
    void* block = nullptr;
    size_t size = 0;
    // Rows are passed as packed RGB, three bytes a pixel, so a 640-pixel row has a stride of 1920.
    // The cast makes the multiplication run in size_t.
    if (vel_encode_rgb(picture.rgb.data(), static_cast<size_t>(picture.width) * 3, picture.width, picture.height,
                       &encoding, &block, &size, &error) != VEL_OK) {
        Fail(options.output, error.message);
        return kExitFailed;
    }
    // Copying the block lets it go back to the core at once, so the write's failure path has
    // nothing to free.
    const writers::Bytes out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    vel_free(block);
    if (!WriteOutput(options.output, out, options.force, problem)) {
        Fail(options.output, problem);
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
    // Shared ownership keeps the fields alive after this function returns: the parser holds
    // references to them and `run` reads them later.
    auto options = std::make_shared<EncodeOptions>();
    Command command;
    // The run callback ignores its plug-in argument, as encoding goes through the core alone.
    command.usesPlugins = false;
    CLI::App* cmd = command.parser =
        app.add_subcommand("encode", "write a picture (PNG, JPEG, BMP, GIF, ...) as an AMP, CMP, CP2 or GMP");
    cmd->add_option("IN", options->input, "a PNG, JPEG, BMP, GIF, TGA, PSD or PNM picture (- for standard input)")->required();
    cmd->add_option("OUT", options->output,
                    "OUT.AMP, OUT.CMP, OUT.CP2, OUT.GMP / OUT.FMP (a CMP in SZDD), or OUT.BMP with --format")
        ->required();
    cmd->add_option("--format", options->format, "amp, cmp or cp2 (default: from OUT's extension)")
        ->check(CLI::IsMember({"amp", "cmp", "cp2"}));
    // Zero cannot be typed here, so a depth of 0 in Encode means the option was left out.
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
