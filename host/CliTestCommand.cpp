// test: every entry of every archive read, every picture decoded (nothing written), as
// unzip -t does: one line per problem, a closing tally, exit status 1 when anything is damaged.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliPictureJobs.h"
#include "CliSupport.h"
#include "CoreAccess.h"
#include "FileOperands.h"
#include "OutputFiles.h"

namespace cli {
namespace {

struct TestOptions {
    std::vector<std::string> files;
    // 0 means that -j was not given; the option itself accepts only 1 to 256.
    int jobs = 0;
    uint64_t maxPixels = kDefaultMaxPixels;
};

int Test(const vel_plugins* plugins, const TestOptions& options) {
    std::vector<PictureJob> jobs;
    PlanRules rules;
    rules.everyEntry = true;
    vel_limits_for_commands(&rules.limits);
    // Set after the commands' limits are filled in, so that they do not overwrite the user's
    // choice.
    rules.limits.max_pixels = options.maxPixels;
    PlanCount count;
    PlanPictures(plugins, options.files, rules, jobs, count);

    ProgressBar bar(jobs, !gGlobal.quiet && StderrIsTerminal());
    // Atomic because jobs may run on several threads. `problems` starts with what planning
    // counted, so an operand that never became a job still makes the exit status a failure.
    std::atomic<size_t> problems{count.problems}, pictures{0};
    // The jobs borrow `bar`, the counters and `options` by reference, and the tally below relies
    // on RunJobs returning only when all of them have finished.
    RunJobs(jobs.size(), options.jobs, [&](size_t i) {
        const PictureJob& job = jobs[i];
        std::string shortfall;
        // The decoded blocks are not needed: test writes nothing.
        std::string error = DecodeJob(job, options.maxPixels, [&bar, i](double share) { bar.Share(i, share); },
                                      [](const host::DibView&) {}, shortfall);
        // Counted whether or not it decoded: three pictures, one of them damaged, are reported as
        // 3 pictures and 1 problem.
        if (job.picture) ++pictures;
        // A shortfall counts as a problem too, but a decoding error takes precedence, so one job
        // adds at most one problem.
        if (error.empty()) error = shortfall;
        JobReport report;
        if (gGlobal.verbose && error.empty()) report.line = "  OK: " + Shown(job.label);
        if (!error.empty()) {
            ++problems;
            report.errors = FailLine(job.label, error);
        }
        bar.Finished(i, std::move(report));
    });
    bar.End();
    if (!gGlobal.quiet) {
        const size_t n = problems.load();
        std::printf("tested %zu %s (%zu %s, %zu %s): %s\n", count.files, count.files == 1 ? "file" : "files",
                    count.entries, count.entries == 1 ? "entry" : "entries", pictures.load(),
                    pictures == 1 ? "picture" : "pictures",
                    n == 0 ? "no problems found" : (std::to_string(n) + (n == 1 ? " problem" : " problems")).c_str());
    }
    return problems == 0 ? kExitOk : kExitFailed;
}

}  // namespace

Command AddTestCommand(CLI::App& app) {
    auto options = std::make_shared<TestOptions>();
    Command command;
    CLI::App* cmd = command.parser =
        app.add_subcommand("test", "read every entry and decode every picture; report what is damaged");
    cmd->add_option("FILE", options->files, "archives or pictures (- for standard input)")->required();
    cmd->add_option("-j,--jobs", options->jobs, JobsHelp())->check(CLI::Range(1, 256))->type_name("N");
    cmd->add_option("--max-pixels", options->maxPixels, kPixelsHelp)->check(CLI::PositiveNumber)->type_name("N");
    // Holds `options` by value, since the command runs after AddTestCommand has returned.
    command.run = [options](const vel_plugins* plugins) {
        return RunOnFiles(options->files, [&] { return Test(plugins, *options); });
    };
    return command;
}

}  // namespace cli
