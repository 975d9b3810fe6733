/*
 * Finds and reads the containers prepared at build time, and makes repeatable payloads in memory.
 * The build passes the fixture folder in as a macro, and an empty one means there are none, so a
 * test asks HaveFixtures before ReadFixture, which builds its path through FixturePath.
 * MakePayload needs no files: it depends on the kind and the size alone.
 */
#include "SzddFixtures.h"

#include <algorithm>

#include "SeededRandom.h"

namespace szddfixtures {

const std::vector<MscompressFixture>& MscompressFixtures() {
    static const std::vector<MscompressFixture> fixtures = {
        {"text", true},   {"bitmap", true},  {"random", true},
        {"zeros", true},  {"empty", false},  {"one-byte", false},
    };
    return fixtures;
}

bool HaveFixtures() { return std::string(VELMORIN_SZDD_FIXTURES).size() != 0; }

const char* MissingFixturesMessage() {
    return "no SZDD fixtures: this build found no mscompress, msexpand or python3 (Debian packages "
           "mscompress and python3)";
}

std::string FixturePath(const std::string& name, const std::string& extension) {
    return std::string(VELMORIN_SZDD_FIXTURES) + "/" + name + "." + extension;
}

Bytes ReadFixture(const std::string& name, const std::string& extension) {
    return testsupport::ReadBytes(FixturePath(name, extension));
}

Bytes Slice(const Bytes& b, size_t from, size_t count) {
    // Clamping from first keeps b.size() - from from wrapping, and clamping count keeps from +
    // count inside the buffer even for SIZE_MAX. Of 10 bytes, from 8 with count 5 gives 2 bytes,
    // and from 12 gives none.
    from = std::min(from, b.size());
    count = std::min(count, b.size() - from);
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes MakePayload(Payload kind, size_t size) {
    // A fixed seed per kind: the same bytes on every run and platform.
    testsupport::SeededRandom random(static_cast<uint32_t>(kind) + 17u);
    Bytes out;
    out.reserve(size);
    switch (kind) {
    case Payload::Text: {
        static const char* const words[] = {"picture ", "archive ", "row ", "of ", "the ", "palette ",
                                            "stream ", "and ", "entry ", "\r\n"};
        while (out.size() < size) {
            // The size is checked per character, so the last word may be cut and the result is
            // exactly size bytes.
            for (const char* c = words[random() % 10]; *c != 0 && out.size() < size; ++c)
                out.push_back(static_cast<uint8_t>(*c));
        }
        break;
    }
    case Payload::Bitmap:
        // 8-bit rows of 256 pixels: flat runs, a gradient, now and then a noisy pixel.
        for (size_t k = 0; k < size; ++k) {
            const size_t x = k % 256, y = k / 256;
            // Rows 0 to 15 of each 32 hold four runs of 64 pixels, 0, 40, 80 and 120; the other
            // rows hold x + y modulo 256.
            uint8_t v = y % 32 < 16 ? static_cast<uint8_t>(x / 64 * 40) : static_cast<uint8_t>(x + y);
            if (random() % 50 == 0) v = static_cast<uint8_t>(random());
            out.push_back(v);
        }
        break;
    case Payload::Random:
        for (size_t k = 0; k < size; ++k) out.push_back(static_cast<uint8_t>(random()));
        break;
    }
    return out;
}

const char* PayloadName(Payload kind) {
    switch (kind) {
    case Payload::Text: return "text";
    case Payload::Bitmap: return "bitmap";
    case Payload::Random: return "random";
    }
    return "?";
}

}  // namespace szddfixtures
