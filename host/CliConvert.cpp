// convert: pictures (files, or entries of archives) through pictplug to PNG or BMP, in
// parallel with -j, with a progress bar on a terminal over the decoding and the writing.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliPictureJobs.h"
#include "CliSupport.h"
#include "CoreAccess.h"
#include "EntryNames.h"
#include "ImageFiles.h"
#include "OutputFiles.h"

namespace cli {
namespace {

struct ConvertOptions {
    std::vector<std::string> files;
    std::string output;         // -o: one picture to this file ("-": stdout)
    std::string folder = ".";   // -d / -C
    std::string format;         // png or bmp; "" = from -o's extension, else png
    std::vector<std::string> entries;  // only these entries of an archive (names or patterns)
    int jobs = 0;               // 0: the number of processors
    bool force = false;
    bool partial = false;
    bool perArchive = false;    // an archive's pictures into a folder named after it
    bool keepExtension = false; // NAME.EXT.png rather than NAME.png
    uint64_t maxPixels = kDefaultMaxPixels;
};

// Decoding is the small part of the work; writing (PNG compression above all) the large one.
constexpr double kDecodeShare = 0.2;

// The output format, from -o's extension or --format; "" after saying why neither holds.
std::string OutputFormat(const ConvertOptions& options) {
    const bool named = !options.output.empty() && options.output != "-";
    if (!named) return options.format.empty() ? "png" : options.format;
    const std::string ext = Extension(options.output);
    std::string format;
    if (ext == "PNG") format = "png";
    if (ext == "BMP") format = "bmp";
    if (format.empty()) {
        Fail(options.output, "writes PNG (.png) or BMP (.bmp) only; the name tells which");
        return "";
    }
    if (!options.format.empty() && options.format != format) {
        Fail(options.output, "the name says " + format + " but --format says " + options.format);
        return "";
    }
    return format;
}

// Decodes one picture and writes it; "" on success, else the message. `warning` is set when
// the picture was written with data missing.
std::string ConvertOne(const PictureJob& job, const std::string& format, bool force, uint64_t maxPixels,
                       const ShareFn& share, std::string& warning) {
    // The blocks are used in place: a BMP is written from them, a PNG's rows made from them.
    OutputFile out;
    host::RgbPicture rgb;
    std::string why, failure, shortfall;
    const std::string error = DecodeJob(job, maxPixels, [&](double rows) { share(kDecodeShare * rows); },
                                        [&](const host::DibView& dib) {
        if (format == "bmp") {
            if (!out.Open(job.output, force, why) || !host::WriteBmp(out.Stream(), dib, why))
                failure = Shown(job.output) + ": " + why;
            return;
        }
        rgb.width = dib.Width();
        rgb.height = dib.Height();
        if (!dib.ToRgb(rgb.rgb))
            failure = "the decoded bitmap has no pixels to write (" + std::to_string(rgb.width) + " x " +
                      std::to_string(rgb.height) + ")";
    }, shortfall);
    if (!error.empty()) return error;
    if (!failure.empty()) return failure;
    if (format == "png") {
        if (!out.Open(job.output, force, why)) return Shown(job.output) + ": " + why;
        const bool wrote = host::WritePng(out.Stream(), rgb, why, [&](int32_t done, int32_t all) {
            share(kDecodeShare + (1 - kDecodeShare) * done / (all > 0 ? all : 1));
        });
        if (!wrote) return Shown(job.output) + ": " + why;
    }
    if (!out.Commit(why)) return Shown(job.output) + ": " + why;
    warning = shortfall;
    if (!warning.empty()) warning += "; written with the rest as zeros";
    return "";
}

// DIR/STEM.png for every job (DIR/NAME.png with --keep-extension), or DIR/ARCHIVE/... with
// --per-archive: a name never depends on what else is in the run. A name taken by an
// earlier picture of the run is refused for the later one. The number refused.
size_t NameOutputs(const ConvertOptions& options, const std::string& format, std::vector<PictureJob>& jobs) {
    size_t refused = 0;
    std::set<std::string> outputs;
    std::vector<PictureJob> kept;
    for (PictureJob& job : jobs) {
        if (const std::string why = job.entry ? UnsafeNameReason(job.name) : ""; !why.empty()) {
            Fail(job.label, "unsafe entry name (" + why + "); not converted");
            ++refused;
            continue;
        }
        std::string folder = options.folder;
        if (options.perArchive && job.entry) folder = JoinPath(folder, Stem(job.path));
        job.output = JoinPath(folder, (options.keepExtension ? job.name : Stem(job.name)) + "." + format);
        if (!outputs.insert(SameFileKey(job.output)).second) {
            Fail(job.label, "another picture of this run is converted to " + job.output + "; not converted");
            ++refused;
            continue;
        }
        kept.push_back(std::move(job));
    }
    jobs = std::move(kept);
    return refused;
}

int Convert(const vel_plugins* plugins, const ConvertOptions& options) {
    const std::string format = OutputFormat(options);
    if (format.empty()) return kExitUsage;
    std::vector<PictureJob> jobs;
    PlanRules rules;
    rules.entries = options.entries;
    rules.partial = options.partial;
    vel_limits_for_commands(&rules.limits);
    rules.limits.max_pixels = options.maxPixels;
    PlanCount count;
    PlanPictures(plugins, options.files, rules, jobs, count);
    size_t problems = count.problems;
    if (jobs.empty()) {
        if (problems == 0) Fail(options.files.front(), "holds no picture");
        return kExitFailed;
    }
    if (!options.output.empty()) {
        if (jobs.size() != 1) {
            Fail(options.output, "-o takes one picture, but there are " + std::to_string(jobs.size()) + "; use -d DIR");
            return kExitUsage;
        }
        jobs[0].output = options.output;
    } else {
        problems += NameOutputs(options, format, jobs);
        std::set<std::string> folders;
        for (const PictureJob& job : jobs) folders.insert(std::filesystem::path(job.output).parent_path().string());
        for (const std::string& folder : folders) {
            std::string error;
            if (!folder.empty() && !MakeFolder(folder, error)) {
                Fail(folder, error);
                return kExitFailed;
            }
        }
    }

    const bool toStdout = options.output == "-";
    const bool lines = !toStdout && !gGlobal.quiet;
    ProgressBar bar(jobs, !gGlobal.quiet && StderrIsTerminal());
    std::atomic<size_t> converted{0}, damaged{0}, failed{0};
    RunJobs(jobs.size(), options.jobs, [&](size_t i) {
        const PictureJob& job = jobs[i];
        std::string warning;
        const std::string error = ConvertOne(job, format, options.force, options.maxPixels,
                                             [&bar, i](double share) { bar.Share(i, share); }, warning);
        if (!error.empty()) {
            ++failed;
            bar.Finished(i, "");
            Fail(job.label, error);
            return;
        }
        ++converted;
        if (!job.whole) {
            ++damaged;  // said to be cut short when the run was planned
        } else if (!warning.empty()) {
            ++damaged;  // written, but the run does not end in success
            Fail(job.label, warning);
        }
        bar.Finished(i, lines ? "  converted: " + Shown(job.label) + " -> " + job.output : "");
    });
    bar.End();
    if (!gGlobal.quiet && !toStdout) {
        std::FILE* tally = stdout;
        std::fprintf(tally, "%zu converted", converted.load());
        if (damaged > 0) std::fprintf(tally, " (%zu with data missing)", damaged.load());
        std::fprintf(tally, ", %zu failed\n", failed + problems);
    }
    return problems == 0 && failed == 0 && damaged == 0 ? kExitOk : kExitFailed;
}

}  // namespace

Command AddConvertCommand(CLI::App& app) {
    auto options = std::make_shared<ConvertOptions>();
    Command command;
    CLI::App* cmd = command.parser =
        app.add_subcommand("convert", "decode pictures (also those inside archives) to PNG or BMP");
    cmd->add_option("FILE", options->files, "pictures, or archives whose picture entries are converted (- for standard input)")
        ->required();
    auto* output = cmd->add_option("-o,--output", options->output, "write the one picture to OUT.png or OUT.bmp (- for stdout)")
                       ->type_name("OUT");
    cmd->add_option("-d,-C,--directory", options->folder, "folder for the converted pictures (default: .)")
        ->type_name("DIR")
        ->excludes(output);
    cmd->add_option("--format", options->format, "png (default) or bmp, for -d and -o -")->check(CLI::IsMember({"png", "bmp"}));
    cmd->add_option("-e,--entry", options->entries, "only this entry of an archive, by name or pattern (repeatable)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_option("-j,--jobs", options->jobs, JobsHelp())->check(CLI::Range(1, 256))->type_name("N");
    cmd->add_option("--max-pixels", options->maxPixels, kPixelsHelp)->check(CLI::PositiveNumber)->type_name("N");
    cmd->add_flag("--per-archive", options->perArchive, "put each archive's pictures in a folder named after it");
    cmd->add_flag("-k,--keep-extension", options->keepExtension,
                  "name outputs after the whole input name (SUNSET.AMP.png), not its stem (SUNSET.png)");
    cmd->add_flag("--partial", options->partial, "also convert entries the archive holds only in part");
    cmd->add_flag("-f,--force", options->force, "replace files that exist");
    command.run = [options](const vel_plugins* plugins) {
        return TakeStandardInputs(options->files) ? Convert(plugins, *options) : kExitFailed;
    };
    return command;
}

}  // namespace cli
