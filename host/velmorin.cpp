// velmorin: the command-line host of the archive and picture plug-ins.
#include <CLI/CLI.hpp>

#include "CliCommands.h"
#include "CliSupport.h"
#include "CliThumbnail.h"

namespace {

const char* kEpilog =
    "Exit status: 0 success, 1 a file failed, 2 wrong usage, 3 the plug-ins cannot be loaded.\n"
    "The plug-ins (archplug.so, pictplug.so) are looked for next to this program, or in --plugins DIR.";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"velmorin: list, extract and convert VELMORIN archives (CLA, CPA) and pictures (AMP, CMP, CP2, GMP)\n"
                 "through the archplug and pictplug plug-ins, and write those formats."};
    app.footer(kEpilog);
    app.require_subcommand(1);
    app.set_version_flag("--version", "velmorin 0.7.0");
    std::string pluginOption;
    app.add_option("--plugins", pluginOption, "folder of archplug and pictplug (default: the program's folder)")
        ->type_name("DIR");

    cli::InfoOptions info;
    auto* infoCmd = app.add_subcommand("info", "say which plug-in takes each file and what it holds");
    infoCmd->add_option("FILE", info.files, "archives or pictures")->required();

    cli::ListOptions list;
    auto* listCmd = app.add_subcommand("list", "list the entries of an archive: size, position, name");
    listCmd->add_option("ARCHIVE", list.archive, "a CLA or CPA archive, plain or in an SZDD container")->required();
    listCmd->add_flag("--json", list.json, "print the listing as JSON");

    cli::ExtractOptions extract;
    auto* extractCmd = app.add_subcommand("extract", "extract entries of an archive into a folder");
    extractCmd->add_option("ARCHIVE", extract.archive, "the archive")->required();
    extractCmd->add_option("NAME", extract.names, "entries to extract (default: all)");
    extractCmd->add_option("-C,--directory", extract.folder, "folder to write into (default: .); - writes one entry to stdout")
        ->type_name("DIR");
    extractCmd->add_flag("-f,--force", extract.force, "replace files that exist");
    extractCmd->add_flag("-i,--ignore-case", extract.ignoreCase, "match NAME without regard to the case of A-Z");

    cli::ConvertOptions convert;
    auto* convertCmd = app.add_subcommand("convert", "decode pictures (also those inside archives) to PNG or BMP");
    convertCmd->add_option("FILE", convert.files, "pictures, or archives whose picture entries are converted")->required();
    auto* outOpt = convertCmd->add_option("-o,--output", convert.output, "write the one picture to OUT (- for stdout)")
                       ->type_name("OUT");
    convertCmd->add_option("-d,--directory", convert.folder, "folder for the converted pictures (default: .)")
        ->type_name("DIR")
        ->excludes(outOpt);
    convertCmd->add_option("--format", convert.format, "png (default) or bmp")->check(CLI::IsMember({"png", "bmp"}));
    convertCmd->add_option("-e,--entry", convert.entries, "only this entry of an archive (repeatable)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    convertCmd->add_option("-j,--jobs", convert.jobs, "convert N pictures at a time")->check(CLI::Range(1, 256))->type_name("N");
    convertCmd->add_flag("-f,--force", convert.force, "replace files that exist");
    convertCmd->add_flag("-q,--quiet", convert.quiet, "no progress bar, no line per picture");

    cli::PackOptions pack;
    auto* packCmd = app.add_subcommand("pack", "pack files into a CLA or CPA archive");
    packCmd->add_option("OUT", pack.output, "OUT.CLA or OUT.CPA")->required();
    packCmd->add_option("FILE", pack.files, "files to store; an entry is named after its file (at most 16 bytes)")
        ->required();
    packCmd->add_flag("--szdd", pack.szdd, "store the CLA archive in an SZDD container (LZSS-compressed)");
    packCmd->add_flag("-f,--force", pack.force, "replace OUT if it exists");

    cli::EncodeOptions encode;
    auto* encodeCmd = app.add_subcommand("encode", "write a PNG as an AMP, CMP, CP2 or GMP picture");
    encodeCmd->add_option("IN", encode.input, "a PNG picture")->required()->check(CLI::ExistingFile);
    encodeCmd->add_option("OUT", encode.output, "OUT.AMP, OUT.CMP, OUT.CP2, or OUT.GMP / OUT.FMP (a CMP in SZDD)")->required();
    encodeCmd->add_option("--format", encode.format, "amp, cmp or cp2 (default: from OUT's extension)")
        ->check(CLI::IsMember({"amp", "cmp", "cp2"}));
    encodeCmd->add_option("--depth", encode.depth, "bits a stored pixel: 8, 16 or 24 (default 24)")
        ->check(CLI::IsMember({8, 16, 24}));
    encodeCmd->add_flag("--compress", encode.compress, "CP2: compress the pixel block");
    encodeCmd->add_flag("--szdd", encode.szdd, "CMP, CP2: store the picture in an SZDD container");
    encodeCmd->add_flag("-f,--force", encode.force, "replace OUT if it exists");

    cli::SamplesOptions samples;
    auto* samplesCmd = app.add_subcommand("samples", "write a small sample set of every format and depth into DIR");
    samplesCmd->add_option("DIR", samples.folder, "folder for the samples")->required();
    samplesCmd->add_flag("-f,--force", samples.force, "replace files that exist");

    const cli::ThumbnailCommand thumbnail = cli::AddThumbnailCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? cli::kExitOk : cli::kExitUsage;
    }

    if (packCmd->parsed()) return cli::Pack(pack);
    if (encodeCmd->parsed()) return cli::Encode(encode);
    if (samplesCmd->parsed()) return cli::Samples(samples);

    host::PluginSet plugins;
    if (!cli::LoadPlugins(plugins, host::PluginFolder(pluginOption))) return cli::kExitNoPlugins;
    if (infoCmd->parsed()) return cli::Info(plugins, info);
    if (listCmd->parsed()) return cli::List(plugins, list);
    if (extractCmd->parsed()) return cli::Extract(plugins, extract);
    if (thumbnail.command->parsed()) return thumbnail.run(plugins);
    return cli::Convert(plugins, convert);
}
