// convert: pictures (files, or entries of archives) through pictplug to PNG or BMP, in
// parallel with -j, with a progress bar on a terminal that the plug-in's progress callback drives.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CliCommands.h"
#include "CliSupport.h"
#include "EntryCheck.h"
#include "ImageFiles.h"

namespace cli {
namespace {

struct Job {
    std::string label;   // what messages name: the file, or "ARCHIVE: ENTRY"
    std::string path;    // a picture file, read by the plug-in itself
    host::Bytes image;   // or an archive entry, handed over as a memory image
    bool fromArchive = false;
    std::string output;
};

// One line on stderr, redrawn as rows are decoded: files done, the whole work as a bar.
class ProgressBar {
public:
    ProgressBar(size_t jobs, bool enabled) : fraction_(jobs, 0.0), enabled_(enabled) {}

    void Rows(size_t job, int32_t num, int32_t denom) {
        if (!enabled_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        fraction_[job] = denom > 0 ? static_cast<double>(num) / denom : 1.0;
        const auto now = std::chrono::steady_clock::now();
        if (now - drawn_ < std::chrono::milliseconds(40)) return;
        drawn_ = now;
        Draw();
    }
    void Finished(size_t job, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        fraction_[job] = 1.0;
        ++done_;
        if (enabled_) std::fprintf(stderr, "\r\033[K");
        if (!line.empty()) {
            std::fflush(stderr);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        if (enabled_) Draw();
    }
    void End() {
        if (enabled_) std::fprintf(stderr, "\r\033[K");
    }

private:
    void Draw() {
        double sum = 0;
        for (double f : fraction_) sum += f;
        const double all = fraction_.empty() ? 1.0 : sum / static_cast<double>(fraction_.size());
        constexpr int kWidth = 30;
        const int filled = static_cast<int>(all * kWidth);
        std::fprintf(stderr, "\r[%s%s] %3d%%  %zu/%zu files", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), static_cast<int>(all * 100), done_,
                     fraction_.size());
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::vector<double> fraction_;
    size_t done_ = 0;
    bool enabled_;
    std::chrono::steady_clock::time_point drawn_{};
};

std::string OutputFormat(const ConvertOptions& options) {
    if (!options.format.empty()) return options.format;
    if (!options.output.empty() && Extension(options.output) == "BMP") return "bmp";
    return "png";
}

// The pictures to convert: picture files as they are, and the picture entries of archives.
bool PlanJobs(const host::PluginSet& plugins, const ConvertOptions& options, std::vector<Job>& jobs) {
    bool ok = true;
    for (const std::string& path : options.files) {
        host::Bytes head;
        std::string error;
        if (!ReadHead(path, head, error)) {
            Fail(path, error);
            ok = false;
            continue;
        }
        const host::PluginKind kind = plugins.Identify(head.data(), head.size());
        if (kind == host::PluginKind::Picture) {
            jobs.push_back({path, path, {}, false, {}});
            continue;
        }
        if (kind == host::PluginKind::None) {
            Fail(path, "not a picture or an archive of ours: " + host::DescribeResult(RESULT_UNKNOWN_FORMAT));
            ok = false;
            continue;
        }
        std::vector<host::ArchiveEntryInfo> entries;
        const int32_t code = plugins.ListArchive(path, entries);
        if (code != RESULT_OK) {
            Fail(path, host::DescribeResult(code));
            ok = false;
            continue;
        }
        const std::set<std::string> wanted(options.entries.begin(), options.entries.end());
        std::set<std::string> missingEntries = wanted;
        for (const host::ArchiveEntryInfo& entry : entries) {
            if (!wanted.empty() && wanted.count(entry.name) == 0) continue;
            missingEntries.erase(entry.name);
            const std::string label = path + ": " + entry.name;
            Job job{label, {}, {}, true, {}};
            const int32_t got = plugins.ExtractEntry(path, entry.position, job.image);
            if (got != RESULT_OK) {
                Fail(label, host::DescribeResult(got));
                ok = false;
                continue;
            }
            if (!host::EntryIsComplete(path, entry.position, entry.size)) {
                Fail(label, "the archive ends before this entry does; its missing bytes are decoded as zeros");
                ok = false;
            }
            // Entries that are not pictures are passed over, unless asked for by name.
            if (plugins.Identify(job.image.data(), job.image.size()) != host::PluginKind::Picture) {
                if (!options.entries.empty()) {
                    Fail(label, "not a picture: " + host::DescribeResult(RESULT_UNKNOWN_FORMAT));
                    ok = false;
                }
                continue;
            }
            if (!IsSafeEntryName(entry.name)) {
                Fail(label, "unsafe entry name (it would leave the folder); not converted");
                ok = false;
                continue;
            }
            jobs.push_back(std::move(job));
        }
        for (const std::string& missing : missingEntries) {
            Fail(path + ": " + missing, host::DescribeResult(RESULT_BROKEN_DATA));
            ok = false;
        }
    }
    return ok;
}

// Decodes one picture and writes it; "" on success, else the message.
std::string RunJob(const host::PluginSet& plugins, const Job& job, const std::string& format, bool force,
                   const host::ProgressFn& progress) {
    host::Dib dib;
    const int32_t code = job.fromArchive ? plugins.DecodePicture(job.image, dib, progress)
                                         : plugins.DecodePicture(job.path, dib, progress);
    if (code != RESULT_OK) return host::DescribeResult(code);
    std::string error;
    std::FILE* out = nullptr;
    if (format == "bmp") {
        if ((out = CreateOutput(job.output, force, error)) == nullptr) return job.output + ": " + error;
        if (!host::WriteBmp(out, dib, error)) {
            FinishOutput(out, error);
            return job.output + ": " + error;
        }
    } else {
        host::RgbPicture rgb;
        rgb.width = dib.Width();
        rgb.height = dib.Height();
        if (!dib.ToRgb(rgb.rgb))
            return "the decoded bitmap has no pixels to write (" + std::to_string(rgb.width) + " x " +
                   std::to_string(rgb.height) + ")";
        if ((out = CreateOutput(job.output, force, error)) == nullptr) return job.output + ": " + error;
        if (!host::WritePng(out, rgb, error)) {
            FinishOutput(out, error);
            return job.output + ": " + error;
        }
    }
    if (!FinishOutput(out, error)) return job.output + ": " + error;
    return "";
}

}  // namespace

int Convert(const host::PluginSet& plugins, const ConvertOptions& options) {
    std::vector<Job> jobs;
    bool ok = PlanJobs(plugins, options, jobs);
    const std::string format = OutputFormat(options);
    if (jobs.empty()) {
        if (ok) Fail(options.files.front(), "holds no picture");
        return kExitFailed;
    }

    if (!options.output.empty()) {
        if (jobs.size() != 1) {
            Fail(options.output, "-o takes one picture, but there are " + std::to_string(jobs.size()) + "; use -d DIR");
            return kExitUsage;
        }
        jobs[0].output = options.output;
    } else {
        std::string error;
        if (!jobs.empty() && !MakeFolder(options.folder, error)) {
            Fail(options.folder, error);
            return kExitFailed;
        }
        // A picture is written as its name's stem; pictures that share a stem (SUN.AMP and
        // SUN.GMP) keep their whole names (SUN.AMP.png, SUN.GMP.png).
        auto nameOf = [](const Job& job) { return job.fromArchive ? job.label.substr(job.label.rfind(": ") + 2) : job.path; };
        std::map<std::string, int> stems;
        for (const Job& job : jobs) ++stems[Stem(nameOf(job))];
        std::set<std::string> outputs;
        std::vector<Job> unique;
        for (Job& job : jobs) {
            const std::string name = nameOf(job);
            const std::string base = stems[Stem(name)] > 1 ? std::filesystem::path(name).filename().string() : Stem(name);
            job.output = JoinPath(options.folder, base + "." + format);
            if (!outputs.insert(job.output).second) {
                Fail(job.label, "another picture is converted to " + job.output + "; not converted");
                ok = false;
                continue;
            }
            unique.push_back(std::move(job));
        }
        jobs = std::move(unique);
    }

    const bool toStdout = options.output == "-";
    ProgressBar bar(jobs.size(), !options.quiet && isatty(STDERR_FILENO) != 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            const std::string error = RunJob(plugins, job, format, options.force, [&bar, i](int32_t num, int32_t denom) {
                bar.Rows(i, num, denom);
                return true;
            });
            if (!error.empty()) {
                failed = true;
                bar.Finished(i, "");
                Fail(job.label, error);
            } else {
                bar.Finished(i, toStdout || options.quiet ? "" : "  converted: " + job.label + " -> " + job.output);
            }
        }
    };
    const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(options.jobs, 1)), std::max<size_t>(jobs.size(), 1));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    bar.End();
    return ok && !failed ? kExitOk : kExitFailed;
}

}  // namespace cli
