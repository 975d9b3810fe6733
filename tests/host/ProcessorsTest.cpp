// The default of -j under a cgroup's CPU quota: the tightest quota of the process's cgroup and
// its parents, in v2 and v1 layouts, over file trees made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Processors.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each row lays out a small file tree, passes its membership text and the tree's root to
// CgroupCpuQuota, and expects a number of processors: the quota divided by its period, so 150000
// over 100000 gives 1.5. An expected 0 means that no quota applies.
TEST(Processors, CgroupQuotaIsTheTightestOnThePathUp) {
    struct Row {
        const char* what;
        std::string membership;
        // The first string is a path that must stay relative, because joining an absolute one to
        // the root would replace the root; the second is the file's whole text, newline included.
        std::vector<std::pair<std::string, std::string>> files;  // under the root
        double quota;
    };
    const Row rows[] = {
        {"v2, no quota anywhere", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}, {"cpu.max", "max 100000\n"}}, 0},
        {"v2, its own quota", "0::/a/b\n", {{"a/b/cpu.max", "150000 100000\n"}}, 1.5},
        {"v2, a parent's tighter quota", "0::/a/b\n", {{"a/b/cpu.max", "400000 100000\n"}, {"a/cpu.max", "200000 100000\n"}},
         2},
        {"v2, the root's (a container's namespace)", "0::/\n", {{"cpu.max", "300000 100000\n"}}, 3},
        {"v2, a folder of another namespace that is not mounted here", "0::/elsewhere/x\n",
         {{"cpu.max", "50000 100000\n"}}, 0.5},
        {"v1, cpu and cpuacct joined", "4:memory:/m\n2:cpu,cpuacct:/job\n",
         {{"cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 2.5},
        {"v1, no quota (-1)", "1:cpu:/\n", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1 memory only: not a CPU quota", "4:memory:/m\n", {{"memory/m/cpu.cfs_quota_us", "100000\n"}}, 0},
        {"nothing readable", "garbage\n", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path root = fs::path(testsupport::TempDir()) / "cgroup-tree";
        // Every row uses the same folder, so it is emptied first; a cpu.max left by the row
        // before, such as the 0.5 at the root, would otherwise set the quota of the next.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& [path, text] : row.files) {
            fs::create_directories((root / path).parent_path());
            testsupport::WriteBytes((root / path).string(), testsupport::Bytes(text.begin(), text.end()));
        }
        EXPECT_DOUBLE_EQ(cli::CgroupCpuQuota(row.membership, root.string()), row.quota);
    }
}

}  // namespace
