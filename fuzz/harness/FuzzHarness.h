// The bodies of the fuzz targets. Each takes one input, drives the code under test the way
// its callers do (the host's side of the contract included), and checks what must hold for
// every input: nothing read or written outside what exists (the sanitizers), nothing left
// open or allocated (the stand-in's counters), host variables written only on success, and a
// source file never changed. A broken rule aborts with a message, so libFuzzer keeps the
// input. Built by the fuzz preset into libFuzzer targets and by the native builds into the
// replay test of tests/reliability.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzharness {

using Harness = int (*)(const uint8_t* data, size_t size);

int ExpandLzssTarget(const uint8_t* data, size_t size);
int RecognizeArchiveTarget(const uint8_t* data, size_t size);
int RecognizePictureTarget(const uint8_t* data, size_t size);
int ExpandPixelStreamTarget(const uint8_t* data, size_t size);
int StandInLz32Target(const uint8_t* data, size_t size);

int GetArchiveInfoMemoryTarget(const uint8_t* data, size_t size);
int GetFileInfoMemoryTarget(const uint8_t* data, size_t size);
int GetFileMemoryTarget(const uint8_t* data, size_t size);
int ArchiveFileTarget(const uint8_t* data, size_t size);

int GetPictureInfoMemoryTarget(const uint8_t* data, size_t size);
int GetPictureMemoryTarget(const uint8_t* data, size_t size);
int PictureFileTarget(const uint8_t* data, size_t size);

int PictureInputTarget(const uint8_t* data, size_t size);  // the reader encode uses
int CoreTarget(const uint8_t* data, size_t size);  // libvelmorin as a thumbnailer drives it
int CoreEncodeTarget(const uint8_t* data, size_t size);  // libvelmorin's writer, read back

// Loads the modules and makes the scratch folders; the targets call it too, but a fuzz
// program calls it before the first input so that the modules' coverage is seen from the start.
void Prepare();

struct Target {
    const char* name;  // also the name of the fuzz program and of its seed folder
    Harness run;
};

// Every target, in a fixed order.
const Target* Targets(size_t* count);
Harness FindTarget(const char* name);  // nullptr when there is none of that name

}  // namespace fuzzharness
