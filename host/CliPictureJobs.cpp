#include "CliPictureJobs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "CliSupport.h"
#include "CoreAccess.h"
#include "HostRecordLayout.h"
#include "SzddFormat.h"
#include "EntryNames.h"
#include "TextOutput.h"

namespace cli {
namespace {

bool IsSzdd(const host::Bytes& head) { return head.size() >= kSzddMagicSize && IsSzddMagic(head.data()); }

}  // namespace

host::PictureData MeasurePictureFile(const std::string& path) {
    host::Bytes bytes;
    std::string error;
    if (!ReadHead(path, bytes, error)) return {};
    if (IsSzdd(bytes)) {
        if (!ReadWholeFile(path, bytes, error)) return {};
        return host::MeasurePicture(bytes.data(), bytes.size());
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? host::PictureData{} : host::MeasurePicture(bytes.data(), bytes.size(), size);
}

namespace {

std::string Failed(int32_t code, const host::PictureData& data) {
    const std::string shortfall = data.Shortfall();
    return (shortfall.empty() ? "" : shortfall + ": ") + host::DescribeResult(code);
}

std::string AboveLimit(const host::PictureDescription& d, uint64_t maxPixels) {
    const std::string words = core::PixelLimitWords(d.width, d.height, maxPixels);
    return words.empty() ? "" : words + "; not decoded (--max-pixels N raises the limit)";
}

}  // namespace

void PlanPictures(const host::PluginSet& plugins, const std::vector<std::string>& files, const PlanRules& rules,
                  std::vector<PictureJob>& jobs, PlanCount& count) {
    for (const std::string& path : files) {
        ++count.files;
        auto problem = [&](const std::string& subject, const std::string& what) {
            Fail(subject, what);
            ++count.problems;
        };
        host::Bytes head;
        std::string error;
        if (!ReadHead(path, head, error)) {
            problem(path, error);
            continue;
        }
        const host::PluginKind kind = plugins.Identify(head.data(), head.size());
        if (kind == host::PluginKind::None) {
            problem(path, core::WhyNotOurs(path, head.data(), head.size()));
            continue;
        }
        if (kind == host::PluginKind::Picture) {
            PictureJob job;
            job.label = job.path = path;
            job.name = std::filesystem::path(Shown(path)).filename().string();
            std::error_code ec;
            job.weight = std::max<double>(1, static_cast<double>(std::filesystem::file_size(path, ec)));
            jobs.push_back(std::move(job));
            continue;
        }
        auto archive = std::make_shared<host::ArchiveData>();
        if (!archive->Open(path, error)) {
            problem(path, error);
            continue;
        }
        std::vector<host::ArchiveEntryInfo> entries;
        const int32_t code = plugins.ListArchive(*archive, entries);
        if (code != RESULT_OK) {
            problem(path, host::DescribeResult(code));
            continue;
        }
        std::vector<bool> matched(rules.entries.size(), false);
        for (const host::ArchiveEntryInfo& entry : entries) {
            bool named = false, wanted = rules.entries.empty();
            for (size_t i = 0; i < rules.entries.size(); ++i) {
                if (!MatchesName(entry.name, rules.entries[i], false)) continue;
                matched[i] = true;
                wanted = true;
                named = named || !IsPattern(rules.entries[i]);
            }
            if (!wanted) continue;
            ++count.entries;
            const std::string label = path + ": " + entry.name;
            host::EntryExtent extent;
            if (!archive->Locate(entry.position, entry.size, extent)) {
                problem(label, "the archive does not hold this entry's directory slot");
                continue;
            }
            // Pictures are told by their first bytes, read from the archive (the entry's own only);
            // an entry whose first bytes are missing cannot be told one.
            host::Bytes entryHead(static_cast<size_t>(std::min<uint64_t>(kHostHeadLength, extent.present)));
            entryHead.resize(archive->ReadAt(extent.start, entryHead.data(), entryHead.size()));
            const bool picture = plugins.Identify(entryHead.data(), entryHead.size()) == host::PluginKind::Picture;
            if (!picture && named && extent.Whole()) {
                problem(label, "not a picture: " + host::DescribeResult(RESULT_UNKNOWN_FORMAT));
                continue;
            }
            if (!picture && !named && !rules.everyEntry) continue;
            if (!extent.Whole()) {
                if (!rules.partial) {
                    problem(label, rules.notDone[0] == '\0'
                                       ? CutShort(extent)
                                       : CutShort(extent) + "; " + rules.notDone + " (--partial takes it with a zero tail)");
                    continue;
                }
                problem(label, CutShort(extent) + "; the rest is taken as zeros");
            }
            if (!picture && !rules.everyEntry) continue;
            PictureJob job;
            job.label = label;
            job.path = path;
            job.archive = archive;
            job.entry = entry;
            job.name = entry.name;
            job.picture = picture;
            job.weight = std::max<double>(1, entry.size);
            jobs.push_back(std::move(job));
        }
        for (size_t i = 0; i < rules.entries.size(); ++i) {
            if (matched[i]) continue;
            problem(path + ": " + rules.entries[i],
                    IsPattern(rules.entries[i]) ? "no entry matches" : host::DescribeResult(RESULT_BROKEN_DATA));
        }
    }
}

std::string DecodeJob(const host::PluginSet& plugins, const PictureJob& job, uint64_t maxPixels,
                      const host::ProgressFn& progress, const host::DibFn& use, host::PictureData& data) {
    host::PictureDescription d;
    if (!job.archive) {
        int32_t code = plugins.DescribePicture(job.path, d);
        if (code != RESULT_OK) return Failed(code, MeasurePictureFile(job.path));
        if (std::string limit = AboveLimit(d, maxPixels); !limit.empty()) return limit;
        code = plugins.DecodePicture(job.path, use, progress);
        data = MeasurePictureFile(job.path);
        return code == RESULT_OK ? "" : Failed(code, data);
    }
    std::string error;
    const int32_t got = plugins.ExtractEntry(*job.archive, job.entry.position, [&](const uint8_t* image, size_t length) {
        if (!job.picture) return;  // test reads every entry; only pictures are decoded
        data = host::MeasurePicture(image, length);
        int32_t code = plugins.DescribePicture(image, length, d);
        if (code != RESULT_OK) {
            error = Failed(code, data);
            return;
        }
        if (error = AboveLimit(d, maxPixels); !error.empty()) return;
        code = plugins.DecodePicture(image, length, use, progress);
        if (code != RESULT_OK) error = Failed(code, data);
    });
    if (got != RESULT_OK) return host::DescribeResult(got);
    return error;
}

ProgressBar::ProgressBar(const std::vector<PictureJob>& jobs, bool enabled)
    : share_(jobs.size(), 0.0), enabled_(enabled) {
    for (const PictureJob& job : jobs) weight_.push_back(job.weight), total_ += job.weight;
}

void ProgressBar::Share(size_t job, double share) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    share_[job] = std::clamp(share, 0.0, 1.0);
    const auto now = std::chrono::steady_clock::now();
    if (now - drawn_ < std::chrono::milliseconds(40)) return;
    drawn_ = now;
    Draw();
}

void ProgressBar::Finished(size_t job, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    share_[job] = 1.0;
    ++done_;
    if (enabled_) std::fprintf(stderr, "\r\033[K");
    if (!line.empty()) {
        std::fflush(stderr);
        std::printf("%s\n", Printable(line).c_str());
        std::fflush(stdout);
    }
    if (enabled_) Draw();
}

void ProgressBar::End() {
    if (enabled_) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::Draw() {
    double sum = 0;
    for (size_t i = 0; i < share_.size(); ++i) sum += share_[i] * weight_[i];
    const double all = total_ > 0 ? sum / total_ : 1.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(all * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %zu/%zu files", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), static_cast<int>(all * 100), done_,
                 share_.size());
    std::fflush(stderr);
}

void RunJobs(size_t count, int threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    const size_t n = std::min<size_t>(static_cast<size_t>(threads > 0 ? threads : Processors()), std::max<size_t>(count, 1));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < n; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

int Processors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(std::min(n, 256u)) : 1;
}

}  // namespace cli
