// The SZDD containers that the common tests read: mscompress's, made at build time by
// make_szdd_fixtures.py, and payloads for our own writer's containers, made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace szddfixtures {

using testsupport::Bytes;

struct MscompressFixture {
    const char* name;  // NAME.bin content, NAME.sz mscompress's container, NAME.msx msexpand's output
    // mscompress 0.4 mangles files shorter than 16 bytes (a stray zero byte comes first and
    // the last byte is lost): its container then holds something else than the file.
    bool holdsContent;
};

const std::vector<MscompressFixture>& MscompressFixtures();

// False when the build found no mscompress / msexpand / python3; the message says so.
bool HaveFixtures();
const char* MissingFixturesMessage();
std::string FixturePath(const std::string& name, const std::string& extension);  // relative to the build folder
Bytes ReadFixture(const std::string& name, const std::string& extension);

// Up to `count` bytes of `b` from `from` on.
Bytes Slice(const Bytes& b, size_t from, size_t count = SIZE_MAX);

// Payloads for containers of our own writer.
enum class Payload { Text, Bitmap, Random };
Bytes MakePayload(Payload kind, size_t size);
const char* PayloadName(Payload kind);

}  // namespace szddfixtures
