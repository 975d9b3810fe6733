// What convert and test share: the pictures of a run (picture files, and the picture entries
// of archives), each decoded through the host core under the run's limits, a pool of workers,
// and the progress bar on a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "PluginSet.h"
#include "velmorin.h"

namespace cli {

// A file of the run, shared by the jobs of its entries.
using FileRef = std::shared_ptr<vel_file>;

struct PictureJob {
    std::string label;   // what messages name: the file, or "ARCHIVE: ENTRY"
    std::string path;    // the picture file, or the archive
    FileRef file;        // the picture file, or the archive of an entry
    bool entry = false;  // an archive's entry, `index` in its listing
    size_t index = 0;
    bool whole = true;   // the archive holds all of the entry's bytes
    std::string name;    // the file's or the entry's own name, for output names
    bool picture = true; // test also reads entries that are not pictures
    std::string output;  // convert: where it goes
    double weight = 1;   // share of the progress bar
};

struct PlanRules {
    std::vector<std::string> entries;  // only these entries (names or patterns)
    bool partial = false;              // keep entries that the archive does not hold whole
    bool everyEntry = false;           // test: read every entry, pictures or not (none cut short)
    const char* notDone = "not converted";
    vel_limits limits{};               // the run's, --max-pixels among them
};

struct PlanCount {
    size_t files = 0;
    size_t entries = 0;
    size_t problems = 0;
};

// The pictures to work on, in the order given; every problem found on the way is reported
// (one line each) and counted. Archives are listed here, once; their entries are read by the
// jobs, which may run at once.
void PlanPictures(const vel_plugins* plugins, const std::vector<std::string>& files, const PlanRules& rules,
                  std::vector<PictureJob>& jobs, PlanCount& count);

// Called with the share of one picture's work done, 0 to 1.
using ShareFn = std::function<void(double share)>;

// Decodes the job's picture under the run's limits (`maxPixels` among them), handing `use` the plug-in's blocks in
// place (an entry that is no picture is only read). "" on success, else the message;
// `shortfall` says what data the picture's header promises and the file lacks.
std::string DecodeJob(const PictureJob& job, uint64_t maxPixels, const ShareFn& share, const host::DibFn& use, std::string& shortfall);

// What a job prints when it is done: its messages on stderr (FailLine's), then its line on
// stdout (none when empty).
struct JobReport {
    std::string errors;
    std::string line;
};

// One line on stderr, redrawn as work is done: the whole run as a bar, and jobs done. What
// the jobs print comes out in the order of the jobs (the operands'), whatever order they
// finish in, as soon as every job before it has finished.
class ProgressBar {
public:
    ProgressBar(const std::vector<PictureJob>& jobs, bool enabled);
    void Share(size_t job, double share);
    // Marks a job done; its report is printed above the bar in its turn.
    void Finished(size_t job, JobReport report);
    void End();

private:
    void Draw();
    std::mutex mutex_;
    std::vector<double> weight_, share_;
    std::vector<JobReport> reports_;
    std::vector<bool> finished_;
    size_t printed_ = 0;  // the reports of jobs before this one are out
    double total_ = 0;
    size_t done_ = 0;
    bool enabled_;
    std::chrono::steady_clock::time_point drawn_{};
};

// Runs work(i) for every job on `threads` workers (0: one per processor).
void RunJobs(size_t count, int threads, const std::function<void(size_t)>& work);


}  // namespace cli
