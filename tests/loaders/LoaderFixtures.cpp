/*
 * Makes the inputs of the loader tests by running velmorin and the writers, then handing out paths
 * or bytes. Samples runs the program on its first call and keeps the list, and KeptAsBmp copies
 * some of those files under other names. HostileInputs builds its list anew on each call from the
 * seed files, adding cut and changed copies and a few headers with false sizes. Both lists read
 * from folders are sorted, because a folder is walked in no fixed order.
 */
#include "LoaderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ArchiveWriter.h"
#include "ByteFields.h"
#include "PictureWriter.h"
#include "RunVelmorin.h"
#include "SeededRandom.h"
#include "TestSupport.h"

namespace loadertests {
namespace {

namespace fs = std::filesystem;

// The comparison is case-sensitive: only upper-case extensions count as archives.
bool IsArchive(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".CLA" || ext == ".CPA";
}

}  // namespace

std::string TempPath(const std::string& name) { return testsupport::TempPath(name); }
Bytes ReadFile(const std::string& path) { return testsupport::ReadBytes(path); }
void WriteFile(const std::string& path, const Bytes& bytes) { testsupport::WriteBytes(path, bytes); }

Bytes CutCmp() {
    Bytes cmp = writers::WriteCmp(writers::PatternPicture(5, 3, 8, 1, 16));
    // The bytes come off the end, so the header still claims the full 5 x 3 picture.
    cmp.resize(cmp.size() - 7);
    return cmp;
}

Bytes OneEntryArchive() { return writers::WriteArchive(writers::ArchiveFlavor::Cla, {{"A.TXT", {1, 2, 3}, false}}); }

const std::vector<Sample>& Samples() {
    // The lambda runs on the first call only, and later calls get the same vector. Its checks are
    // EXPECTs because ASSERT can't be used where a value is returned.
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> out;
        const fs::path dir = fs::path(testsupport::TempDir()) / "loader-samples";
        fs::create_directories(dir);
        const testsupport::Outcome made = testsupport::RunVelmorin(dir.string(), "samples .");
        EXPECT_EQ(made.exit, 0) << made.err;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file() || IsArchive(entry.path()) || entry.path().filename().string()[0] == '.') continue;
            const std::string name = entry.path().filename().string();
            const testsupport::Outcome converted =
                testsupport::RunVelmorin(dir.string(), "convert " + name + " -o " + name + ".png -q");
            EXPECT_EQ(converted.exit, 0) << name << ": " << converted.err;
            // The PNGs are written into the folder being walked, and the iterator may or may not
            // visit files added meanwhile, so a .png is not taken as a sample.
            if (entry.path().extension() != ".png") out.push_back({entry.path().string(), entry.path().string() + ".png"});
        }
        // Keeps Samples().front() the same picture from run to run.
        std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.path < b.path; });
        return out;
    }();
    return samples;
}

std::vector<Sample> KeptAsBmp() {
    std::vector<Sample> out;
    for (const Sample& s : Samples()) {
        const fs::path p(s.path);
        if (p.extension() != ".CMP" && p.extension() != ".CP2") continue;
        // The old extension goes into the name, A.CMP becoming A-CMP.BMP, so that a CMP and a CP2
        // with the same stem don't overwrite each other.
        const std::string bmp = TempPath(p.stem().string() + "-" + p.extension().string().substr(1) + ".BMP");
        fs::copy_file(p, bmp, fs::copy_options::overwrite_existing);
        out.push_back({bmp, s.png});
    }
    return out;
}

Bytes Cp2Header(int32_t width, int32_t height) {
    Bytes cp2 = writers::WriteCp2(writers::PatternPicture(4, 3, 24, 5));
    // Only width and height change, and the rest of the 4 x 3 picture stays as written. A negative
    // height is stored in two's complement: -10 becomes 0xFFFFFFF6.
    writers::PutLe32(cp2, 4, static_cast<uint32_t>(width));
    writers::PutLe32(cp2, 8, static_cast<uint32_t>(height));
    return cp2;
}

std::vector<Hostile> HostileInputs() {
    std::vector<Hostile> out;
    std::vector<Hostile> seeds;
    for (const auto& entry : fs::directory_iterator(fs::path(VELMORIN_FUZZ_SEEDS) / "core"))
        seeds.push_back({entry.path().filename().string(), testsupport::ReadBytes(entry.path().string())});
    // One generator serves all seeds in turn, so their order decides which random bytes each one
    // gets.
    std::sort(seeds.begin(), seeds.end(), [](const Hostile& a, const Hostile& b) { return a.name < b.name; });
    EXPECT_GT(seeds.size(), 10u) << "the core's seed corpus";
    testsupport::SeededRandom random;
    for (const Hostile& s : seeds) {
        out.push_back(s);
        // Cut inside the magic, the SZDD header, the picture header, and the data.
        for (size_t n : {size_t(1), size_t(3), size_t(14), size_t(20), size_t(40), s.bytes.size() / 2, s.bytes.size() - 1}) {
            // Cuts that would not shorten the seed are left out. For an empty seed, size() - 1
            // wraps to the largest size_t and is left out as well.
            if (n < s.bytes.size()) out.push_back({s.name + "-cut-" + std::to_string(n), Bytes(s.bytes.begin(), s.bytes.begin() + long(n))});
        }
        // An empty seed is passed over, since the remainder by its size would divide by zero.
        for (int i = 0; i < 6 && !s.bytes.empty(); ++i) {
            Bytes changed = s.bytes;
            const size_t at = random() % std::min<size_t>(changed.size(), 64);  // mostly the headers
            changed[at] = static_cast<uint8_t>(random());
            changed[random() % changed.size()] = static_cast<uint8_t>(random());
            out.push_back({s.name + "-changed-" + std::to_string(i), changed});
        }
    }
    out.push_back({"empty", {}});
    out.push_back({"header-30000-x-30000", Cp2Header(30000, 30000)});
    // 34 Mpixel lies between the limit of 32 for thumbnails and that of 256 for the full view,
    // while 30000 x 30000 is above both.
    out.push_back({"header-6000-x-6000", Cp2Header(6000, 6000)});
    out.push_back({"header-zero-width", Cp2Header(0, 10)});
    out.push_back({"header-negative-height", Cp2Header(10, -10)});
    Bytes claims = writers::WriteSzdd(writers::WriteCp2(writers::PatternPicture(4, 3, 24, 5)));
    writers::PutLe32(claims, 10, 0xFFFFFFF0u);  // expands to 4 GiB
    out.push_back({"szdd-claims-4-gib", claims});
    return out;
}

}  // namespace loadertests
