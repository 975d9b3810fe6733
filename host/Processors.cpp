/*
 * Works out how many processors this process may really use, so that callers do not start more
 * threads than can run. The count starts from the affinity mask, and outside Windows a cgroup CPU
 * quota can only lower it. The process's cgroup membership text names folders, each is walked up
 * to its mount, and the smallest quota found wins. Throughout, 0 means no limit, so a missing or
 * unreadable file never restricts anything.
 */
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace cli {
namespace {

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A quota over a period, both in microseconds; 0 when the file says none ("max", -1) or is missing.
double Quota(const std::string& quota, const std::string& period) {
    // stod throws on "max" and on the empty text of a missing file, and both end as 0; "150000"
    // over "100000" gives 1.5.
    try {
        const double q = std::stod(quota), p = std::stod(period);
        return q > 0 && p > 0 ? q / p : 0;
    } catch (...) {
        return 0;
    }
}

// The quota at `folder` and every folder above it up to `top`, the tightest one.
template <typename ReadQuota>
double Tightest(std::string folder, const std::string& top, ReadQuota read) {
    double tightest = 0;
    for (;;) {
        const double q = read(folder);
        if (q > 0 && (tightest == 0 || q < tightest)) tightest = q;
        if (folder.size() <= top.size()) return tightest;
        // Drops the last path component but never cuts into `top`: /sys/fs/cgroup/a/b becomes
        // /sys/fs/cgroup/a, then /sys/fs/cgroup, where the loop ends.
        folder.erase(std::max(folder.find_last_of('/'), top.size()));
    }
}

int AffinityCount() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        int n = 0;
        // Each pass clears the lowest set bit, so the mask 1011 takes three passes and counts 3.
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    // Reached when the affinity query fails; hardware_concurrency may return 0 when it cannot
    // tell, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

double CgroupCpuQuota(const std::string& membership, const std::string& root) {
    std::istringstream lines(membership);
    std::string line;
    double tightest = 0;
    const auto take = [&tightest](double q) {
        if (q > 0 && (tightest == 0 || q < tightest)) tightest = q;
    };
    // Each line is "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
    while (std::getline(lines, line)) {
        // Only the first two colons split the line, so a path may itself contain colons.
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) {
            take(Tightest(root + path, root, [](const std::string& folder) {
                std::istringstream max(FirstLine(folder + "/cpu.max"));
                std::string quota, period;
                max >> quota >> period;
                return Quota(quota, period);
            }));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
        if (!cpu) continue;
        // v1 mounts the cpu controller under its joined name ("cpu,cpuacct") or alone.
        for (const std::string& mount : {root + "/" + controllers, root + "/cpu"})
            take(Tightest(mount + path, mount, [](const std::string& folder) {
                return Quota(FirstLine(folder + "/cpu.cfs_quota_us"), FirstLine(folder + "/cpu.cfs_period_us"));
            }));
    }
    return tightest;
}

int UsableProcessors() {
    int n = AffinityCount();
#if !defined(_WIN32)
    std::ifstream in("/proc/self/cgroup");
    std::stringstream membership;
    membership << in.rdbuf();
    // Rounded up, so a quota of 1.5 processors allows 2 threads and 0.5 still allows 1.
    if (const double quota = CgroupCpuQuota(membership.str(), "/sys/fs/cgroup"); quota > 0)
        n = std::min(n, static_cast<int>(std::ceil(quota)));
#endif
    return std::clamp(n, 1, 256);
}

}  // namespace cli
