// convert: pictures (files, or entries of archives) through pictplug to PNG, BMP, JPEG, WebP or TIFF, in
// parallel with -j, with a progress bar on a terminal over the decoding and the writing.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliPictureJobs.h"
#include "CliSupport.h"
#include "CoreAccess.h"
#include "EntryNames.h"
#include "FileOperands.h"
#include "ImageFiles.h"
#include "OutputFiles.h"
#include "PathText.h"
#include "PictureOutputs.h"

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
    bool keepExtension = false; // always NAME.EXT.png, never STEM.png
    bool folderGiven = false;   // -d was given
    uint64_t maxPixels = kDefaultMaxPixels;
};

// Decoding is the small part of the work; writing (PNG compression above all) the large one.
constexpr double kDecodeShare = 0.2;

// The format an output's extension names ("JPEG" is "jpg"), "" for none.
std::string FormatOfExtension(const std::string& ext) {
    if (ext == "PNG") return "png";
    if (ext == "BMP") return "bmp";
    if (ext == "JPG" || ext == "JPEG") return "jpg";
    if (ext == "WEBP") return "webp";
    if (ext == "TIF" || ext == "TIFF") return "tif";
    return "";
}

// The output format, from -o's extension or --format; "" after saying why neither holds.
std::string OutputFormat(const ConvertOptions& options) {
    const bool named = !options.output.empty() && options.output != "-";
    if (!named) return options.format.empty() ? "png" : options.format;
    const std::string ext = Extension(options.output);
    std::string format;
    format = FormatOfExtension(ext);
    if (format.empty()) {
        Fail(options.output, "writes PNG (.png), BMP (.bmp), JPEG (.jpg), WebP (.webp) or TIFF (.tif) only; the name "
                             "tells which");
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
    // The blocks are used in place: a BMP or a PNG is written from them while the plug-in's
    // blocks are locked (no whole copy of the picture is made), the other formats' rows made
    // from them.
    OutputFile out;
    host::RgbPicture rgb;
    std::string why, failure, shortfall;
    const std::string error = DecodeJob(job, maxPixels, [&](double rows) { share(kDecodeShare * rows); },
                                        [&](const host::DibView& dib) {
        if (format == "bmp" || format == "png") {
            if (!out.Open(job.output, force, why)) {
                failure = Shown(job.output) + ": " + why;
                return;
            }
            const bool wrote = format == "bmp" ? host::WriteBmp(out.Stream(), dib, why)
                                               : host::WritePng(out.Stream(), dib, why, [&](int32_t done, int32_t all) {
                                                     share(kDecodeShare + (1 - kDecodeShare) * done / (all > 0 ? all : 1));
                                                 });
            if (!wrote) failure = Shown(job.output) + ": " + why;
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
    if (format != "bmp" && format != "png") {
        // The whole file first: an encoder's refusal leaves no file behind.
        std::vector<uint8_t> file;
        const bool encoded = format == "jpg"    ? host::EncodeJpeg(rgb, file, why)
                             : format == "webp" ? host::EncodeWebp(rgb, file, why)
                                                : host::EncodeTiff(rgb, file, why);
        if (!encoded) return why;
        if (!out.Open(job.output, force, why)) return Shown(job.output) + ": " + why;
        if (std::fwrite(file.data(), 1, file.size(), out.Stream()) != file.size())
            return Shown(job.output) + ": cannot write: " + std::strerror(errno);
    }
    if (!out.Commit(why)) return Shown(job.output) + ": " + why;
    warning = shortfall;
    if (!warning.empty()) warning += "; written with the rest as zeros";
    return "";
}

// The names of the outputs (DIR, or DIR/ARCHIVE with --per-archive), unique within the run:
// DIR/STEM.png (SUNSET.AMP gives SUNSET.png) where no other picture of the run going into
// that folder has the same stem, else the whole name (SUNSET.AMP.png, SUNSET.CP2.png); where
// whole names meet as well (one entry name in two archives), the later pictures are numbered
// in the order given (SUNSET.AMP-2.png). With --keep-extension every name is the whole name,
// whatever else is in the run, and a later picture of a name already taken is refused. The
// number refused.
size_t NameOutputs(const ConvertOptions& options, const std::string& format, std::vector<PictureJob>& jobs) {
    size_t refused = 0;
    std::vector<PictureJob> kept;
    std::vector<std::string> folders;
    for (PictureJob& job : jobs) {
        if (const std::string why = job.entry ? UnsafeNameReason(job.name) : ""; !why.empty()) {
            Fail(job.label, "unsafe entry name (" + why + "); not converted");
            ++refused;
            continue;
        }
        folders.push_back(options.perArchive && job.entry ? JoinPath(options.folder, Stem(job.path)) : options.folder);
        kept.push_back(std::move(job));
    }
    jobs = std::move(kept);
    const auto named = [&](size_t i, const std::string& name) { return JoinPath(folders[i], name + "." + format); };
    std::map<std::string, size_t> stems;  // how many pictures of the run want each STEM.png
    for (size_t i = 0; i < jobs.size(); ++i) ++stems[SameFileKey(named(i, Stem(jobs[i].name)))];
    std::vector<std::string> wanted(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const bool whole = options.keepExtension || stems[SameFileKey(named(i, Stem(jobs[i].name)))] > 1;
        wanted[i] = whole ? jobs[i].name : Stem(jobs[i].name);
    }
    // Each name goes to the first picture that wants it; the later ones get a free number.
    std::set<std::string> taken;
    std::vector<bool> first(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) first[i] = taken.insert(SameFileKey(named(i, wanted[i]))).second;
    kept.clear();
    for (size_t i = 0; i < jobs.size(); ++i) {
        PictureJob& job = jobs[i];
        job.output = named(i, wanted[i]);
        if (!first[i] && options.keepExtension) {
            Fail(job.label, "another picture of this run is converted to " + job.output +
                                "; not converted (--per-archive gives each archive a folder of its own)");
            ++refused;
            continue;
        }
        for (int n = 2; !first[i]; ++n) {
            job.output = named(i, wanted[i] + "-" + std::to_string(n));
            first[i] = taken.insert(SameFileKey(job.output)).second;
        }
        kept.push_back(std::move(job));
    }
    jobs = std::move(kept);
    return refused;
}

// "convert IN OUT.png", as other converters take it: with neither -o nor -d, two operands of
// which the last is named as a PNG, JPEG, WebP or TIFF (or a BMP that does not exist yet: a
// CMP or CP2 picture may carry a .BMP name) is the output.
void TakeLastAsOutput(ConvertOptions& options) {
    if (options.files.size() != 2 || !options.output.empty() || options.folderGiven) return;
    const std::string& last = options.files.back();
    const std::string ext = Extension(last);
    const std::string format = FormatOfExtension(ext);
    if (last == "-" || format.empty() || (format == "bmp" && KindAt(last) != PathKind::Missing)) return;
    options.output = last;
    options.files.pop_back();
}

// A last operand that names a new picture file after more than one input: not taken as the
// output (-o takes one picture), but said so in one line instead of "cannot open".
bool LastLooksLikeAnOutput(const ConvertOptions& options) {
    if (options.files.size() < 3 || !options.output.empty() || options.folderGiven) return false;
    const std::string& last = options.files.back();
    if (FormatOfExtension(Extension(last)).empty() || KindAt(last) != PathKind::Missing) return false;
    Fail(last, "does not exist; a last OUT.png is the output only after one input (-o OUT takes one picture, -d DIR "
               "several)");
    return true;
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
        for (const PictureJob& job : jobs) folders.insert(PathText(FsPath(job.output).parent_path()));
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
        JobReport report;
        if (!error.empty()) {
            ++failed;
            report.errors = FailLine(job.label, error);
            bar.Finished(i, std::move(report));
            return;
        }
        ++converted;
        if (!job.whole) {
            ++damaged;  // said to be cut short when the run was planned
        } else if (!warning.empty()) {
            ++damaged;  // written, but the run does not end in success
            report.errors = FailLine(job.label, warning);
        }
        if (lines) report.line = "  converted: " + Shown(job.label) + " -> " + job.output;
        bar.Finished(i, std::move(report));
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
        app.add_subcommand("convert", "decode pictures (also those inside archives) to PNG, BMP, JPEG, WebP or TIFF");
    cmd->add_option("FILE", options->files, "pictures, or archives whose picture entries are converted (- for standard input)")
        ->required();
    auto* output = cmd->add_option("-o,--output", options->output, "write the one picture to OUT.png, .bmp, .jpg, .webp or .tif, the format told by the extension (- for stdout)")
                       ->type_name("OUT");
    auto* folder = cmd->add_option("-d,-C,--directory", options->folder, "folder for the converted pictures (default: .)")
                       ->type_name("DIR")
                       ->excludes(output);
    cmd->add_option("--format", options->format, "png (default), bmp, jpg, webp or tif, for -d and -o -")
        ->check(CLI::IsMember({"png", "bmp", "jpg", "webp", "tif"}));
    cmd->add_option("-e,--entry", options->entries, "only this entry of an archive, by name or pattern (repeatable)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_option("-j,--jobs", options->jobs, JobsHelp())->check(CLI::Range(1, 256))->type_name("N");
    cmd->add_option("--max-pixels", options->maxPixels, kPixelsHelp)->check(CLI::PositiveNumber)->type_name("N");
    cmd->add_flag("--per-archive", options->perArchive, "put each archive's pictures in a folder named after it");
    cmd->add_flag("-k,--keep-extension", options->keepExtension,
                  "name every output after the whole input name (SUNSET.AMP.png); by default a name is the stem "
                  "(SUNSET.png) unless another picture of the run shares it, and later pictures of one name are "
                  "numbered (SUNSET.AMP-2.png)");
    cmd->add_flag("--partial", options->partial, "also convert entries the archive holds only in part");
    cmd->add_flag("-f,--force", options->force, "replace files that exist");
    command.run = [options, folder](const vel_plugins* plugins) {
        options->folderGiven = folder->count() > 0;
        TakeLastAsOutput(*options);
        if (LastLooksLikeAnOutput(*options)) return kExitUsage;
        return RunOnFiles(options->files, [&] { return Convert(plugins, *options); });
    };
    return command;
}

}  // namespace cli
