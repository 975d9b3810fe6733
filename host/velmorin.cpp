// velmorin: the command-line host of the archive and picture plug-ins.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "CliCommands.h"
#include "CliPictureJobs.h"
#include "CliSupport.h"
#include "CliThumbnail.h"
#include "CoreAccess.h"
#include "OutputFiles.h"

namespace {

#if defined(_WIN32)
#define VELMORIN_MODULE_NAMES "archplug.SPI, pictplug.SPI"
#else
#define VELMORIN_MODULE_NAMES "archplug.so, pictplug.so"
#endif

const char* kEpilog =
    "Options --plugins, -q and -v may stand before or after the command.\n"
    "Exit status: 0 success, 1 a file failed or is damaged, 2 wrong usage, 3 the plug-ins cannot be loaded.\n"
    "The plug-ins (" VELMORIN_MODULE_NAMES ") are looked for next to this program, or in --plugins DIR.";

// The command word of argv: the first argument that is neither an option nor the value of
// --plugins; "" when there is none.
std::string CommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugins") {
            ++i;
            continue;
        }
        if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
        if (arg.empty() || arg[0] != '-' || arg == "-") return arg;
    }
    return "";
}

// Every usage error is one line: "velmorin: [COMMAND: ]WHAT (see velmorin [COMMAND] --help)".
int UsageError(const CLI::App& app, int argc, char** argv, const std::string& what) {
    const std::string word = CommandWord(argc, argv);
    std::string names;
    const CLI::App* command = nullptr;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
        if (sub->get_name() == word) command = sub;
    }
    if (command == nullptr) {
        if (word.empty())
            std::fprintf(stderr, "velmorin: no command given (one of: %s; see velmorin --help)\n", names.c_str());
        else
            std::fprintf(stderr, "velmorin: %s: unknown command (one of: %s; see velmorin --help)\n", word.c_str(),
                         names.c_str());
        return cli::kExitUsage;
    }
    std::string text = what;
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fprintf(stderr, "velmorin: %s: %s (see velmorin %s --help)\n", word.c_str(), text.c_str(), word.c_str());
    return cli::kExitUsage;
}

// The one input given as "-" stands for standard input, saved to a file for the plug-ins.
bool TakeStandardInputs(std::vector<std::string*> inputs) {
    for (std::string* input : inputs) {
        if (*input != "-") continue;
        std::string error;
        if (!cli::TakeStandardInput(*input, error)) {
            cli::Fail("stdin", error);
            return false;
        }
    }
    return true;
}

std::vector<std::string*> Pointers(std::vector<std::string>& list) {
    std::vector<std::string*> out;
    for (std::string& s : list) out.push_back(&s);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    cli::InstallOutputCleanup();
    CLI::App app{"velmorin: list, extract, test and convert VELMORIN archives (CLA, CPA) and pictures (AMP, CMP, CP2,\n"
                 "GMP, FMP) through the archplug and pictplug plug-ins, and write those formats."};
    app.footer(kEpilog);
    app.require_subcommand(1);
    app.fallthrough();  // the global options are taken after the command too
    app.set_version_flag("--version", "velmorin 0.7.0");
    cli::GlobalOptions& global = cli::gGlobal;
    auto* pluginsOpt = app.add_option("--plugins", global.plugins, "folder of archplug and pictplug (default: the program's folder)")
                           ->type_name("DIR");
    app.add_flag("-q,--quiet", global.quiet, "errors only: no progress bar, no line per file, no tally");
    app.add_flag("-v,--verbose", global.verbose, "test: a line for every entry and picture that passes");
    const int processors = cli::Processors();
    const std::string jobsHelp = "work on N pictures at a time (default: the number of processors, here " +
                                 std::to_string(processors) + ")";
    const std::string pixelsHelp = "refuse pictures of more than N pixels before decoding (default 268435456, 256 Mpixel)";

    cli::InfoOptions info;
    auto* infoCmd = app.add_subcommand("info", "say which plug-in takes each file and what it holds");
    infoCmd->add_option("FILE", info.files, "archives or pictures (- for standard input)")->required();
    infoCmd->add_flag("--json", info.json, "print the answers as a JSON array");

    cli::ListOptions list;
    auto* listCmd = app.add_subcommand("list", "list the entries of an archive: size, position, name");
    listCmd->add_option("ARCHIVE", list.archive, "a CLA or CPA archive, plain or in an SZDD container (- for standard input)")
        ->required();
    listCmd->add_flag("--json", list.json, "print the listing as JSON");

    cli::ExtractOptions extract;
    auto* extractCmd = app.add_subcommand("extract", "extract entries of an archive into a folder");
    extractCmd->add_option("ARCHIVE", extract.archive, "the archive (- for standard input)")->required();
    extractCmd->add_option("NAME", extract.names, "entries to extract, by name or pattern ('*.AMP'; default: all)");
    auto* extractDir = extractCmd->add_option("-d,-C,--directory", extract.folder, "folder to write into (default: .)")
                           ->type_name("DIR");
    extractCmd->add_flag("-p,--stdout", extract.toStdout, "write the entries' bytes to standard output, one after another")
        ->excludes(extractDir);
    extractCmd->add_flag("-f,--force", extract.force, "replace files that exist");
    extractCmd->add_flag("-i,--ignore-case", extract.ignoreCase, "match NAME without regard to the case of A-Z");
    extractCmd->add_flag("--partial", extract.partial, "also write entries the archive holds only in part (zero tail)");

    cli::ConvertOptions convert;
    auto* convertCmd = app.add_subcommand("convert", "decode pictures (also those inside archives) to PNG or BMP");
    convertCmd->add_option("FILE", convert.files, "pictures, or archives whose picture entries are converted (- for standard input)")
        ->required();
    auto* outOpt = convertCmd->add_option("-o,--output", convert.output, "write the one picture to OUT.png or OUT.bmp (- for stdout)")
                       ->type_name("OUT");
    convertCmd->add_option("-d,-C,--directory", convert.folder, "folder for the converted pictures (default: .)")
        ->type_name("DIR")
        ->excludes(outOpt);
    convertCmd->add_option("--format", convert.format, "png (default) or bmp, for -d and -o -")->check(CLI::IsMember({"png", "bmp"}));
    convertCmd->add_option("-e,--entry", convert.entries, "only this entry of an archive, by name or pattern (repeatable)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    convertCmd->add_option("-j,--jobs", convert.jobs, jobsHelp)->check(CLI::Range(1, 256))->type_name("N");
    convertCmd->add_option("--max-pixels", convert.maxPixels, pixelsHelp)->check(CLI::PositiveNumber)->type_name("N");
    convertCmd->add_flag("--per-archive", convert.perArchive, "put each archive's pictures in a folder named after it");
    convertCmd->add_flag("-k,--keep-extension", convert.keepExtension,
                         "name outputs after the whole input name (SUNSET.AMP.png), not its stem (SUNSET.png)");
    convertCmd->add_flag("--partial", convert.partial, "also convert entries the archive holds only in part");
    convertCmd->add_flag("-f,--force", convert.force, "replace files that exist");

    cli::TestOptions test;
    auto* testCmd = app.add_subcommand("test", "read every entry and decode every picture; report what is damaged");
    testCmd->add_option("FILE", test.files, "archives or pictures (- for standard input)")->required();
    testCmd->add_option("-j,--jobs", test.jobs, jobsHelp)->check(CLI::Range(1, 256))->type_name("N");
    testCmd->add_option("--max-pixels", test.maxPixels, pixelsHelp)->check(CLI::PositiveNumber)->type_name("N");

    cli::PackOptions pack;
    auto* packCmd = app.add_subcommand("pack", "pack files into a CLA or CPA archive");
    packCmd->add_option("OUT", pack.output, "OUT.CLA or OUT.CPA")->required();
    packCmd->add_option("FILE", pack.files, "files to store, each under its name (at most 16 bytes), or NAME=PATH")
        ->required();
    packCmd->add_flag("-r,--recursive", pack.recursive, "store the files under the folders given");
    packCmd->add_flag("--szdd", pack.szdd, "store the CLA archive in an SZDD container (LZSS-compressed)");
    packCmd->add_flag("-f,--force", pack.force, "replace OUT if it exists");

    cli::EncodeOptions encode;
    auto* encodeCmd = app.add_subcommand("encode", "write a picture (PNG, JPEG, BMP, GIF, ...) as an AMP, CMP, CP2 or GMP");
    encodeCmd->add_option("IN", encode.input, "a PNG, JPEG, BMP, GIF, TGA, PSD or PNM picture (- for standard input)")->required();
    encodeCmd->add_option("OUT", encode.output, "OUT.AMP, OUT.CMP, OUT.CP2, OUT.GMP / OUT.FMP (a CMP in SZDD), or OUT.BMP with --format")
        ->required();
    encodeCmd->add_option("--format", encode.format, "amp, cmp or cp2 (default: from OUT's extension)")
        ->check(CLI::IsMember({"amp", "cmp", "cp2"}));
    encodeCmd->add_option("--depth", encode.depth, "bits a stored pixel: 8, 16 or 24 (default 24)")
        ->check(CLI::IsMember({8, 16, 24}));
    encodeCmd->add_flag("--compress", encode.compress, "CP2: compress the pixel block");
    encodeCmd->add_flag("--szdd", encode.szdd, "CMP, CP2: store the picture in an SZDD container");
    encodeCmd->add_option("--background", encode.background, "colour under transparent pixels: black (default), white, #RRGGBB")
        ->type_name("COLOUR");
    encodeCmd->add_option("--max-pixels", encode.maxPixels, pixelsHelp)->check(CLI::PositiveNumber)->type_name("N");
    encodeCmd->add_flag("-f,--force", encode.force, "replace OUT if it exists");

    cli::SamplesOptions samples;
    auto* samplesCmd = app.add_subcommand("samples", "write a small sample set of every format and depth into DIR");
    samplesCmd->add_option("DIR", samples.folder, "folder for the samples")->required();
    samplesCmd->add_flag("-f,--force", samples.force, "replace files that exist");

    const cli::ThumbnailCommand thumbnail = cli::AddThumbnailCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(app, argc, argv, e.what());
    }

    if (packCmd->parsed()) {
        for (const std::string& f : pack.files)
            if (f == "-" || (f.size() >= 2 && f.compare(f.size() - 2, 2, "=-") == 0)) {
                cli::Fail("-", "pack reads files, not standard input");
                return cli::kExitUsage;
            }
        return cli::Pack(pack);
    }
    if (encodeCmd->parsed()) return TakeStandardInputs({&encode.input}) ? cli::Encode(encode) : cli::kExitFailed;
    if (samplesCmd->parsed()) return cli::Samples(samples);

    const std::unique_ptr<vel_plugins, decltype(&vel_plugins_free)> loaded(
        cli::LoadPlugins(host::PluginFolder(global.plugins), pluginsOpt->count() > 0), vel_plugins_free);
    if (!loaded) return cli::kExitNoPlugins;
    const host::PluginSet& plugins = core::PluginSetOf(loaded.get());
    if (infoCmd->parsed()) return TakeStandardInputs(Pointers(info.files)) ? cli::Info(plugins, info) : cli::kExitFailed;
    if (listCmd->parsed()) return TakeStandardInputs({&list.archive}) ? cli::List(plugins, list) : cli::kExitFailed;
    if (extractCmd->parsed())
        return TakeStandardInputs({&extract.archive}) ? cli::Extract(plugins, extract) : cli::kExitFailed;
    if (testCmd->parsed()) return TakeStandardInputs(Pointers(test.files)) ? cli::Test(plugins, test) : cli::kExitFailed;
    if (thumbnail.command->parsed()) return thumbnail.run(loaded.get());
    return TakeStandardInputs(Pointers(convert.files)) ? cli::Convert(plugins, convert) : cli::kExitFailed;
}
