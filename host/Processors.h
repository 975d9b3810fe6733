// How many processors this process may keep busy: the default of -j. A machine's count is
// not it: a run pinned with taskset or a container's cpuset gets only its own processors, and
// a cgroup's CPU quota (a container's --cpus) grants only so much of the time.
#pragma once

#include <string>

namespace cli {

// The processors of the CPU affinity, at most the cgroup's quota rounded up; 1 to 256.
int UsableProcessors();

// The CPU quota of the process's cgroup in processors, the tightest of its own and of its
// parents' (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us); 0 for none.
// `membership` is what /proc/self/cgroup holds and `root` where the hierarchies are mounted.
double CgroupCpuQuota(const std::string& membership, const std::string& root);

}  // namespace cli
