// What the fuzz targets share: the host's side of the contract (padded images, a scratch file
// and folder, the loaded modules), reading control values off the front of an input, armed
// faults, and the checks that abort on a broken rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "HostContract.h"
#include "HostSide.h"
#include "PluginModule.h"
#include "StandInControl.h"

namespace fuzzharness {

using Bytes = std::vector<uint8_t>;

// Prints the rule and aborts, so that libFuzzer (or the replay test) reports the input.
[[noreturn]] void Fail(const char* rule, const char* file, int line);
#define FUZZ_CHECK(condition, rule)                                          \
    do {                                                                     \
        if (!(condition)) ::fuzzharness::Fail(rule, __FILE__, __LINE__);     \
    } while (0)

// Control values taken off the front of an input; past its end they read as zero.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Le16() {
        const uint8_t b[2] = {Byte(), Byte()};
        return ReadLe16(b);
    }
    uint32_t Le32() {
        const uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
        return ReadLe32(b);
    }
    const uint8_t* Rest() const { return data_ + pos_; }
    size_t RestSize() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The host's memory image of a file (HostSide.h).
using hostside::HostImage;

// Marks [from, to) of a buffer as unreadable for the address sanitizer (no-op without it),
// and readable again.
void Poison(const uint8_t* from, const uint8_t* to);
void Unpoison(const uint8_t* from, const uint8_t* to);

// The modules, loaded once from the program's folder; aborts when one cannot be loaded.
const PluginModule& ArchPlug();
const PluginModule& PictPlug();

// A file and a working folder of this process in a fast temporary folder. The working folder
// is where GetFile writes its output files; Outside() is the folder around it, which must
// never receive a file.
std::string ScratchFile(const char* name);
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
Bytes ReadFile(const std::string& path);
std::string WorkFolder();
std::string OutsideFolder();
void EnterWorkFolder();             // chdir there (once)
std::vector<std::string> EntriesOf(const std::string& folder);
void EmptyFolder(const std::string& folder);

// What is open or live in the stand-in.
struct Held {
    int files, lzHandles, blocks, lockedBlocks, workBuffers;
    bool operator==(const Held& o) const {
        return files == o.files && lzHandles == o.lzHandles && blocks == o.blocks &&
               lockedBlocks == o.lockedBlocks && workBuffers == o.workBuffers;
    }
};
Held HeldNow();

// One armed fault: kind and n picked by two control bytes; kind 0 is "none".
struct ArmedFault {
    bool armed = false;
    standin::Fault fault = standin::Fault::Count;
    int nth = 0;
};
ArmedFault ArmFault(uint8_t kindByte, uint8_t nthByte);
void DisarmFaults();

// A value a host variable holds before a call, which a failing call must leave.
inline HLOCAL Sentinel() { return reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0x5E57)); }

// The codes each export may return.
bool IsArchiveInfoCode(int32_t r);   // GetArchiveInfo
bool IsFileInfoCode(int32_t r);      // GetFileInfo
bool IsGetFileCode(int32_t r);       // GetFile
bool IsPictureInfoCode(int32_t r);   // GetPictureInfo
bool IsPictureCode(int32_t r);       // GetPicture

// Bytes of a host-owned block, read as a host reads it; then LocalFree.
Bytes TakeBlock(HLOCAL block);

}  // namespace fuzzharness
