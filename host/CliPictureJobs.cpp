/*
 * Turns operands into a flat list of picture jobs, decodes them one by one through the host core,
 * and prints their results in list order although workers finish in any order. PlanPictures fills
 * the list; its positions are then the job numbers that ProgressBar takes, so the list must be
 * final before the bar is built. DecodeJob does one job, passing progress and pixel blocks on to
 * the caller's functions. Jobs from one archive share a single open handle, and the bar's mutex
 * guards both its counters and the order of printing.
 */
#include "CliPictureJobs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "CliSupport.h"
#include "CoreAccess.h"
#include "EntryNames.h"
#include "HostContract.h"
#include "PathText.h"
#include "Processors.h"
#include "TextOutput.h"

namespace cli {
namespace {

// The closing function travels with the pointer, so the file is closed by whichever job lets go of
// it last.
FileRef Share(vel_file* file) { return FileRef(file, vel_close); }

// The core's words for the pixel limit, with how to raise it.
std::string AboveLimit(const vel_info& info, uint64_t maxPixels) {
    // An empty result means the picture is within the limit; DecodeJob goes on only then.
    const std::string words = core::PixelLimitWords(info.width, info.height, maxPixels);
    return words.empty() ? "" : words + "; not decoded (--max-pixels N raises the limit)";
}

// Carries the caller's progress function through the untyped user pointer of the decoder's
// callback.
struct Rows {
    const ShareFn* share;
};

// Turns rows into a share: 120 of 480 gives 0.25. The cast makes the division fractional, and a
// total of zero counts as finished instead of dividing by it.
int OnRows(void* user, int32_t done, int32_t total) {
    (*static_cast<Rows*>(user)->share)(total > 0 ? static_cast<double>(done) / total : 1.0);
    return 0;
}

// Gets back the caller's function from the user pointer and hands it a view made from the block
// pointers and their sizes.
int TakeDib(void* user, const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize) {
    (*static_cast<const host::DibFn*>(user))(host::DibView{info, infoSize, bits, bitsSize});
    return 0;
}

// Lets an entry be read to its end without keeping any of it.
int Discard(void*, const void*, size_t) { return 0; }

}  // namespace

void PlanPictures(const vel_plugins* plugins, const std::vector<std::string>& files, const PlanRules& rules,
                  std::vector<PictureJob>& jobs, PlanCount& count) {
    for (const std::string& path : files) {
        ++count.files;
        // Reports a problem and counts it, but does not stop the plan; each caller decides whether
        // to go on with the same file or entry.
        auto problem = [&](const std::string& subject, const std::string& what) {
            Fail(subject, what);
            ++count.problems;
        };
        // The tool's own rules for inputs first (regular files only; "-" was saved for us).
        host::Bytes head;
        std::string error;
        if (!ReadHead(path, head, error)) {
            problem(path, error);
            continue;
        }
        vel_error e;
        const FileRef file = Share(vel_open_path(plugins, path.c_str(), &rules.limits, &e));
        if (!file) {
            problem(path, e.message);
            continue;
        }
        const vel_kind kind = vel_kind_of(file.get());
        if (kind == VEL_KIND_PICTURE) {
            // -e picks entries of archives; a picture file has none to pick.
            if (!rules.entries.empty()) {
                problem(path, std::string("a picture file, not an archive: -e NAME does not apply to it; ") +
                                  (rules.notDone[0] == '\0' ? "not read" : rules.notDone));
                continue;
            }
            PictureJob job;
            job.label = job.path = path;
            // The job keeps the file open from planning until it is decoded, so the path is not
            // opened a second time.
            job.file = file;
            job.name = PathText(FsPath(Shown(path)).filename());
            std::error_code ec;
            job.weight = std::max<double>(1, static_cast<double>(std::filesystem::file_size(FsPath(path), ec)));
            jobs.push_back(std::move(job));
            continue;
        }
        vel_info info;
        size_t entries = 0;
        if (vel_identify(file.get(), &info, &e) != VEL_OK || vel_entry_count(file.get(), &entries, &e) != VEL_OK) {
            problem(path, e.message);
            continue;
        }
        // Counted as a problem, yet the entries the archive does list are still planned.
        if (info.shortfall[0] != '\0') problem(path, info.shortfall);
        // One flag for each name or pattern asked for, gathered over all entries of this archive,
        // so that the ones that found nothing can be reported at the end.
        std::vector<bool> matched(rules.entries.size(), false);
        for (size_t index = 0; index < entries; ++index) {
            vel_entry entry;
            if (vel_entry_at(file.get(), index, &entry, &e) != VEL_OK) {
                problem(path, e.message);
                continue;
            }
            const std::string name = EntryNameText(entry.name);
            // Without -e every entry is wanted. A pattern such as *.DAT makes an entry wanted, but
            // only a literal name makes it named as well; that decides below whether an entry that
            // is no picture is a problem or is passed over.
            bool named = false, wanted = rules.entries.empty();
            for (size_t i = 0; i < rules.entries.size(); ++i) {
                if (!MatchesName(name, rules.entries[i], false)) continue;
                matched[i] = true;
                wanted = true;
                named = named || !IsPattern(rules.entries[i]);
            }
            if (!wanted) continue;
            // Counts the entries asked for, including those refused further down.
            ++count.entries;
            const std::string label = path + ": " + name;
            // Pictures are told by their first bytes, read from the archive (the entry's own
            // only); an entry whose first bytes are missing cannot be told one.
            vel_kind entryKind = VEL_KIND_NONE;
            vel_entry_kind(file.get(), index, &entryKind, nullptr);
            const bool picture = entryKind == VEL_KIND_PICTURE;
            if (!picture && named && entry.whole) {
                problem(label, "not a picture: " + host::DescribeResult(RESULT_UNKNOWN_FORMAT));
                continue;
            }
            // Every entry cut short is said so, picture or not: what is missing may be what would
            // have told it one.
            if (!entry.whole) {
                const std::string cut = core::CutShortWords(entry.present, entry.size);
                // Under everyEntry a cut entry ends here, so every entry job planned in that mode
                // is whole.
                if (rules.everyEntry) {
                    problem(label, cut);
                    continue;
                }
                if (!picture) {
                    problem(label, cut + "; " + rules.notDone +
                                       (entry.present == 0 ? " (none of it is there)" : " (what is there is not told a picture)"));
                    continue;
                }
                if (!rules.partial) {
                    problem(label, cut + "; " + rules.notDone + " (--partial takes it with a zero tail)");
                    continue;
                }
                // Taken, and counted among those written with data missing.
                Fail(label, cut + "; the rest is taken as zeros");
            }
            // An entry that is no picture and was reached without being named is dropped without a
            // message.
            if (!picture && !rules.everyEntry) continue;
            PictureJob job;
            job.label = label;
            job.path = path;
            job.file = file;
            job.entry = true;
            job.index = index;
            job.whole = entry.whole != 0;
            job.name = name;
            job.picture = picture;
            // At least 1, so that an empty entry still has a part in the bar and the total of the
            // weights stays above zero.
            job.weight = std::max<double>(1, entry.size);
            jobs.push_back(std::move(job));
        }
        // Runs after all entries were seen, since any of them could have matched. A pattern gets
        // its own words; a literal name gets the core's description of the result.
        for (size_t i = 0; i < rules.entries.size(); ++i) {
            if (matched[i]) continue;
            problem(path + ": " + rules.entries[i],
                    IsPattern(rules.entries[i]) ? "no entry matches" : host::DescribeResult(RESULT_BROKEN_DATA));
        }
    }
}

// Goes by one of two routes: an entry that is no picture is only read through, while a picture is
// opened, identified, checked against the limit and decoded. The shortfall is set only when a
// picture was decoded; on other returns the caller's string stays as it was.
std::string DecodeJob(const PictureJob& job, uint64_t maxPixels, const ShareFn& share, const host::DibFn& use, std::string& shortfall) {
    vel_error e;
    const unsigned flags = job.whole ? 0 : VEL_READ_PARTIAL;
    if (job.entry && !job.picture) {
        // test reads every entry through GetFile; only pictures are decoded.
        return vel_extract_entry(job.file.get(), job.index, flags, Discard, nullptr, &e) == VEL_OK ? "" : e.message;
    }
    // For a picture file this is the job's own handle. For an entry it is replaced by a handle of
    // its own, while job.file keeps the archive open behind it.
    FileRef picture = job.file;
    if (job.entry) {
        picture = Share(vel_open_entry(job.file.get(), job.index, flags, &e));
        if (!picture) return e.message;
    }
    vel_info info;
    if (vel_identify(picture.get(), &info, &e) != VEL_OK) return e.message;
    // Checked between identifying and decoding, because the size is known by then and no pixels
    // have been asked for yet.
    if (std::string limit = AboveLimit(info, maxPixels); !limit.empty()) return limit;
    Rows rows{&share};
    if (vel_decode_in_place(picture.get(), TakeDib, const_cast<host::DibFn*>(&use), OnRows, &rows, &e) != VEL_OK)
        return e.message;
    // An entry the archive holds in part was said to be cut short when the run was planned.
    shortfall = job.whole ? info.shortfall : "";
    return "";
}

// Copies the weights and sizes its slots from the jobs as they are now; jobs added later would
// have no slot.
ProgressBar::ProgressBar(const std::vector<PictureJob>& jobs, bool enabled)
    : share_(jobs.size(), 0.0), reports_(jobs.size()), finished_(jobs.size(), false), enabled_(enabled) {
    for (const PictureJob& job : jobs) weight_.push_back(job.weight), total_ += job.weight;
}

void ProgressBar::Share(size_t job, double share) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped so that the sum in Draw cannot pass the total, and stored before the time check, so
    // a skipped redraw loses nothing.
    share_[job] = std::clamp(share, 0.0, 1.0);
    const auto now = std::chrono::steady_clock::now();
    // At most one redraw in 40 ms, about 25 a second, however often the workers report.
    if (now - drawn_ < std::chrono::milliseconds(40)) return;
    drawn_ = now;
    Draw();
}

// Unlike Share, this does its work with the bar switched off too, because the reports of the jobs
// are printed here.
void ProgressBar::Finished(size_t job, JobReport report) {
    std::lock_guard<std::mutex> lock(mutex_);
    share_[job] = 1.0;
    ++done_;
    reports_[job] = std::move(report);
    finished_[job] = true;
    if (enabled_) std::fprintf(stderr, "\r\033[K");
    // Prints the unbroken run of finished jobs. If job 2 of 0, 1 and 2 ends first, nothing comes
    // out; job 0 then prints itself, and job 1 prints itself and the waiting job 2.
    for (; printed_ < finished_.size() && finished_[printed_]; ++printed_) {
        const JobReport& out = reports_[printed_];
        std::fputs(out.errors.c_str(), stderr);
        // Both streams are flushed at each step, so that messages and lines keep their order when
        // they share a terminal.
        std::fflush(stderr);
        if (!out.line.empty()) {
            std::printf("%s\n", Printable(out.line).c_str());
            std::fflush(stdout);
        }
        reports_[printed_] = JobReport{};
    }
    if (enabled_) Draw();
}

// Takes no lock, so it belongs after the last job; a redraw coming later would put the bar back.
void ProgressBar::End() {
    if (enabled_) std::fprintf(stderr, "\r\033[K");
}

// The caller must hold mutex_, as Share and Finished do.
void ProgressBar::Draw() {
    double sum = 0;
    // Weights make large jobs count for more: weights 300 and 100 with shares 0.5 and 1 give 250
    // of 400, or 0.625, drawn as 18 of 30 marks and 62%.
    for (size_t i = 0; i < share_.size(); ++i) sum += share_[i] * weight_[i];
    const double all = total_ > 0 ? sum / total_ : 1.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(all * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %zu/%zu done", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), static_cast<int>(all * 100), done_,
                 share_.size());
    std::fflush(stderr);
}

void RunJobs(size_t count, int threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // Each worker takes the next free index, so no job runs twice and a slow one does not hold
        // up the others. A worker stops at its first index past the end.
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    // Never more workers than jobs: 8 threads for 3 jobs makes 3. With no jobs it is still 1, and
    // that worker finds nothing to do.
    const size_t n =
        std::min<size_t>(static_cast<size_t>(threads > 0 ? threads : UsableProcessors()), std::max<size_t>(count, 1));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too.
    for (size_t t = 1; t < n; ++t) pool.emplace_back(worker);
    worker();
    // The threads use next, worker's captures and work by reference, so all must be joined before
    // this function returns.
    for (std::thread& t : pool) t.join();
}

}  // namespace cli
