#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#if !defined(_WIN32)
#include "StandInControl.h"
#include <unistd.h>
#else
#include <process.h>
#endif

namespace testsupport {

std::string TempDir() {
    // The initializer runs once, on the first call; the process id in the name keeps test programs
    // running at the same time apart.
    static const std::string dir = [] {
        namespace fs = std::filesystem;
#if defined(_WIN32)
        int pid = _getpid();
#else
        int pid = static_cast<int>(getpid());
#endif
        fs::path p = fs::temp_directory_path() / ("velmorin-test-" + std::to_string(pid));
        fs::create_directories(p);
        return p.string();
    }();
    return dir;
}

std::string TempPath(const std::string& name) { return (std::filesystem::path(TempDir()) / name).string(); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE returns from this function only, which must therefore stay void; the caller
    // carries on after a failure.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened gives empty Bytes, the same as an empty file.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Bytes must be separated by whitespace: "4142" is read as one number and cut to 0x42. Text that
// is not hex makes stoul throw.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i != 0) s += ' ';
        s += buf;
    }
    return s;
}

PluginModule LoadPlugin(const std::string& baseName) {
    PluginModule module;
    std::string path = ProgramDirectory() + "/" + ModuleFileName(baseName);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed load
    // the module is still returned.
    EXPECT_TRUE(module.Load(path)) << path << ": " << module.Error();
    return module;
}

#if defined(_WIN32)
bool HaveStandIn() { return false; }
Resources CurrentResources() { return {}; }
void ResetCalls() {}
int Calls(Call) { return 0; }
void RefuseNth(Call, int) {}
void ClearRefusals() {}
#else
namespace {
// Any Call other than ReadFile maps to WorkBuffer, so a new enumerator needs its own case here.
standin::Fault FaultOf(Call call) {
    return call == Call::ReadFile ? standin::Fault::ReadFile : standin::Fault::WorkBuffer;
}
}  // namespace

void ResetCalls() { standin::ResetCounters(); }
int Calls(Call call) { return standin::CallCount(FaultOf(call)); }
void RefuseNth(Call call, int n) { standin::FailNth(FaultOf(call), n); }
void ClearRefusals() { standin::ClearFaults(); }

bool HaveStandIn() { return true; }
Resources CurrentResources() {
    Resources r;
    r.files = standin::OpenFileHandles();
    r.lzHandles = standin::OpenLzHandles();
    r.blocks = standin::LiveLocalBlocks();
    r.lockedBlocks = standin::LockedLocalBlocks();
    r.workBuffers = standin::LiveWorkBuffers();
    return r;
}
#endif

std::string Describe(const Resources& r) {
    std::ostringstream s;
    s << "files " << r.files << ", LZ handles " << r.lzHandles << ", blocks " << r.blocks << " (locked "
      << r.lockedBlocks << "), work buffers " << r.workBuffers;
    return s.str();
}

}  // namespace testsupport
