// Shared by the test programs: files on disk, loading the plug-in modules next to the test,
// and the stand-in's accounting of open handles and live blocks (native builds only: under
// Wine the real kernel32 keeps no such counters, and those checks are skipped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostContract.h"
#include "HostSide.h"
#include "PluginModule.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// What a variable holds before a call that must leave it alone on failure: no value, handle or
// kind a plug-in could store (the records' sizes, kFileInfoSize and kPictureInfoSize, come
// with HostContract.h).
constexpr uint32_t kUntouchedValue = 0x5A5A5A50;
inline const HLOCAL kUntouchedHandle = reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(kUntouchedValue));

// A fresh folder for this test program under the system's temp folder.
std::string TempDir();
std::string TempPath(const std::string& name);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes FromHex(const std::string& hex);  // "41 42 0a" -> {0x41, 0x42, 0x0A}
std::string ToHex(const Bytes& bytes);

// Loads build/<preset>/<base>.so or <base>.SPI (the folder of the test program); fails the
// test when it cannot.
PluginModule LoadPlugin(const std::string& baseName);

// The host's images and blocks (HostSide.h).
using hostside::BlockBytes;
using hostside::HostImage;
using hostside::TakeBlock;

// Open handles, live blocks and buffers of the stand-in.
struct Resources {
    int files = 0, lzHandles = 0, blocks = 0, lockedBlocks = 0, workBuffers = 0;
    bool operator==(const Resources& o) const {
        return files == o.files && lzHandles == o.lzHandles && blocks == o.blocks &&
               lockedBlocks == o.lockedBlocks && workBuffers == o.workBuffers;
    }
};
bool HaveStandIn();  // false under Wine
Resources CurrentResources();
std::string Describe(const Resources& r);

// The stand-in's call counts and refusals, for tests that run on both platforms. The real
// kernel32 has neither: under Wine these count nothing and refuse nothing, and a test that
// needs them asks HaveStandIn() first (GTEST_SKIP, or the check left out).
enum class Call { ReadFile, WorkBuffer };
void ResetCalls();
int Calls(Call call);             // since ResetCalls
void RefuseNth(Call call, int n);  // the n-th call from now (1 = the next one) fails
void ClearRefusals();

}  // namespace testsupport

// Everything opened or allocated since `before` has been released again (native only).
#define EXPECT_NOTHING_LEAKED(before)                                                          \
    do {                                                                                       \
        if (::testsupport::HaveStandIn()) {                                                    \
            auto now_ = ::testsupport::CurrentResources();                                     \
            EXPECT_TRUE(now_ == (before)) << "before: " << ::testsupport::Describe(before)     \
                                          << "\nafter:  " << ::testsupport::Describe(now_);    \
        }                                                                                      \
    } while (0)
