/*
 * Finds how much resident memory one GetPicture call adds by having the program start itself again
 * with a flag that names the picture. The parent gathers the child's stdout through a pipe until
 * it closes, then checks the exit status and parses the text. The child's printf format and the
 * parent's sscanf pattern have to change together.
 */
#include "PeakMemory.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "BenchPayloads.h"
#include "PluginModule.h"

extern char** environ;

namespace bench {
namespace {

// A "Vm...:  <n> kB" line of /proc/self/status, in bytes; 0 when absent.
double StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon keeps a field from matching a longer name that begins the same way. stod stops
        // before the unit, so 20480 kB comes back as 20971520.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) * 1024.0;
    }
    return 0;
}

}  // namespace

int RunPeakPictureChild(const std::string& picturePath) {
    PluginModule module;
    if (!module.Load(ProgramDirectory() + "/" + ModuleFileName("pictplug"))) {
        std::printf("error cannot load pictplug: %s\n", module.Error().c_str());
        return 1;
    }
    auto getPicture = module.Get<GetPictureFn>("GetPicture");
    const bool fromFile = picturePath.rfind("file:", 0) == 0;
    const std::string path = fromFile ? picturePath.substr(5) : picturePath;
    Bytes image;
    if (getPicture == nullptr || (!fromFile && !ReadWholeFile(path, &image))) {
        std::printf("error cannot read %s\n", path.c_str());
        return 1;
    }
    // Writing 5 to clear_refs sets the high-water mark back to the resident set as it is now.
    {
        // The stream buffers its text; closing it at the end of this block hands it to the kernel
        // before the baseline is read.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5\n";
    }
    const double before = StatusBytes("VmRSS");
    HLOCAL info = nullptr, bits = nullptr;
    const int32_t result =
        fromFile ? getPicture(path.c_str(), 0, INPUT_FILE, &info, &bits, nullptr, 0)
                 : getPicture(reinterpret_cast<const char*>(image.data()), static_cast<int32_t>(image.size()), INPUT_MEMORY,
                              &info, &bits, nullptr, 0);
    // The mark keeps the highest point, so buffers freed before GetPicture returned still count:
    // 20480 kB before and 30720 kB here give 10485760 bytes.
    const double peak = StatusBytes("VmHWM");
    if (result == RESULT_OK) {
        LocalFree(info);
        LocalFree(bits);
    }
    // A failed decode also returns 0; the parent tells it by the result code.
    std::printf("peak %.0f result %d\n", peak - before, result);
    return 0;
}

PeakResult MeasurePicturePeak(const std::string& picturePath, bool fromFile) {
    PeakResult r;
    std::vector<char> self(4096, 0);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) {
        r.error = "cannot find this program";
        return r;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        r.error = "no pipe";
        return r;
    }
    std::string flag = "--velmorin_peak_picture=" + std::string(fromFile ? "file:" : "") + picturePath;
    char* args[] = {self.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.data(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the read loop would never see end of file. Reading
    // before waitpid keeps the child from blocking on a full pipe.
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    // After a failed spawn pid names no child, so the short circuit has to skip waitpid.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.error = "peak child failed (spawn " + std::to_string(spawned) + ", status " + std::to_string(status) + "): " + out;
        return r;
    }
    double peak = 0;
    int result = -1;
    if (std::sscanf(out.c_str(), "peak %lf result %d", &peak, &result) != 2 || result != RESULT_OK) {
        r.error = "GetPicture failed in the peak child: " + out;
        return r;
    }
    r.ok = true;
    r.peakBytes = peak;
    return r;
}

}  // namespace bench
