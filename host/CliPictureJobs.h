// What convert and test share: the pictures of a run (picture files, and the picture entries
// of archives), their decoding under the pixel limit with the host's own check for data that
// ends early, a pool of workers, and the progress bar on a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "EntryCheck.h"
#include "PictureCheck.h"
#include "PluginSet.h"

namespace cli {

struct PictureJob {
    std::string label;  // what messages name: the file, or "ARCHIVE: ENTRY"
    std::string path;   // the picture file, or the archive
    std::shared_ptr<const host::ArchiveData> archive;  // set for an archive's entry
    host::ArchiveEntryInfo entry;
    std::string name;    // the file's or the entry's own name, for output names
    bool picture = true; // test also reads entries that are not pictures
    std::string output;  // convert: where it goes
    double weight = 1;   // share of the progress bar
};

struct PlanRules {
    std::vector<std::string> entries;  // only these entries (names or patterns)
    bool partial = false;              // keep entries that the archive does not hold whole
    bool everyEntry = false;           // test: read every entry, pictures or not
    const char* notDone = "not converted";
};

struct PlanCount {
    size_t files = 0;
    size_t entries = 0;
    size_t problems = 0;
};

// The pictures to work on, in the order given; every problem found on the way is reported
// (one line each) and counted.
void PlanPictures(const host::PluginSet& plugins, const std::vector<std::string>& files, const PlanRules& rules,
                  std::vector<PictureJob>& jobs, PlanCount& count);

// A picture file's data against what its header needs (read whole only for an SZDD container).
host::PictureData MeasurePictureFile(const std::string& path);

// Called with the share of one picture's work done, 0 to 1.
using ShareFn = std::function<void(double share)>;

// Describes the picture, refuses it above `maxPixels`, decodes it (handing `use` the blocks in
// place) and measures its data into `data`. "" on success, else the message.
std::string DecodeJob(const host::PluginSet& plugins, const PictureJob& job, uint64_t maxPixels,
                      const host::ProgressFn& progress, const host::DibFn& use, host::PictureData& data);

// One line on stderr, redrawn as work is done: the whole run as a bar, and files done.
class ProgressBar {
public:
    ProgressBar(const std::vector<PictureJob>& jobs, bool enabled);
    void Share(size_t job, double share);
    // Marks a job done and prints its line (if any) on stdout above the bar.
    void Finished(size_t job, const std::string& line);
    void End();

private:
    void Draw();
    std::mutex mutex_;
    std::vector<double> weight_, share_;
    double total_ = 0;
    size_t done_ = 0;
    bool enabled_;
    std::chrono::steady_clock::time_point drawn_{};
};

// Runs work(i) for every job on `threads` workers (0: one per processor).
void RunJobs(size_t count, int threads, const std::function<void(size_t)>& work);

// The number of processors, the default of -j.
int Processors();

}  // namespace cli
