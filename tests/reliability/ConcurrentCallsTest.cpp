// Every export of both modules, called from 8 threads at once on different inputs: each call's
// outcome (result code, and every byte it hands to the host or writes) equals the outcome of
// the same call made alone. Run under TSan by the native-tsan preset, natively, and under Wine
// against the real DLLs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveWriter.h"
#include "PictureWriter.h"
#include "PluginModules.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using writers::ArchiveEntry;
using writers::ArchiveFlavor;

// This count also shapes the inputs: MakeInputs writes one OUT entry per thread, and OwnFileCall
// gives thread t the entry at that place.
constexpr int kThreads = 8;
constexpr int kRounds = 6;

// One call and everything it produced, as bytes that compare whole.
using Call = std::function<Bytes()>;

// The result takes the first four bytes, which the tests read back to see whether a call worked.
// Each output follows behind its own 4-byte length, so bytes that move from one output to the next
// still change the outcome. Result 0 with outputs of 2 and 0 bytes gives 4 + 4 + 2 + 4 = 14 bytes.
Bytes Outcome(int32_t result, std::initializer_list<Bytes> outputs) {
    Bytes out(reinterpret_cast<const uint8_t*>(&result), reinterpret_cast<const uint8_t*>(&result) + 4);
    for (const Bytes& b : outputs) {
        const auto n = static_cast<uint32_t>(b.size());
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

using testsupport::TakeBlock;

int32_t WINAPI CountRows(int32_t num, int32_t denom, LONG_PTR userData) {
    // The host's value comes back on the calling thread: each call has its own counter.
    auto* calls = reinterpret_cast<std::vector<int32_t>*>(userData);
    // Both numbers are kept in the order they arrive, so a progress call that is missing, repeated
    // or out of turn changes the outcome.
    calls->push_back(num);
    calls->push_back(denom);
    return 0;
}

Bytes NumbersAsBytes(const std::vector<int32_t>& v) {
    return Bytes(reinterpret_cast<const uint8_t*>(v.data()), reinterpret_cast<const uint8_t*>(v.data() + v.size()));
}

class ConcurrentCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // Arch() and Pict() load the modules on first use, so this check must come before the
        // snapshot: what loading takes is then not counted against the test. A failed assertion
        // here also keeps the test body from running.
        ASSERT_TRUE(Arch().Whole() && Pict().Whole());
        before_ = testsupport::CurrentResources();
    }
    void TearDown() override { EXPECT_NOTHING_LEAKED(before_); }

    // The inputs: archives of three kinds, and pictures of every kind and depth, each as a file
    // and as a memory image. Every thread also extracts an entry of its own to a file.
    void MakeInputs() {
        // The order is a rule: entry t must be OUTt.BIN, because OwnFileCall finds it by position
        // alone. The two entries after the loop make ten, the number of positions SharedCalls
        // extracts.
        std::vector<ArchiveEntry> entries;
        for (int t = 0; t < kThreads; ++t) {
            entries.push_back({"OUT" + std::to_string(t) + ".BIN", writers::PatternPicture(37, 5, 24, 50u + static_cast<uint32_t>(t)).rows, false});
        }
        entries.push_back({"EMPTY", {}, true});
        entries.push_back({"readme.txt", Bytes(300, 'r'), false});
        const Bytes cla = writers::WriteArchive(ArchiveFlavor::Cla, entries);
        const Bytes cpa = writers::WriteArchive(ArchiveFlavor::Cpa, entries);
        archives_ = {cla, cpa};
        // The compressed archive exists only as a file; archives_ holds just the two plain ones
        // for the calls from memory.
        archiveFiles_ = {Save("a.cla", cla), Save("a.cpa", cpa), Save("a.cl_", writers::WriteSzdd(cla))};

        using writers::PatternPicture;
        using writers::PixelBlock;
        const auto p8 = PatternPicture(61, 17, 8, 7, 200);
        const auto p16 = PatternPicture(45, 20, 16, 8);
        const auto p24 = PatternPicture(50, 12, 24, 9);
        const Bytes cmp8 = writers::WriteCmp(p8);
        const Bytes cp2c = writers::WriteCp2(p16, PixelBlock::Compressed);
        // The last two wrap a CMP and a compressed CP2 once more in SZDD, so those calls have two
        // layers to undo.
        pictures_ = {writers::WriteAmp(p8), writers::WriteAmp(p24), cmp8, writers::WriteCmp(p16),
                     writers::WriteCp2(p24), cp2c, writers::WriteSzdd(cmp8), writers::WriteSzdd(cp2c)};
        // Index i must mean the same picture in pictures_, pictureFiles_ and pictureImages_, since
        // SharedCalls pairs them by index. pictures_ itself stays unpadded, as the true length is
        // taken from it.
        for (size_t i = 0; i < pictures_.size(); ++i) {
            pictureFiles_.push_back(Save("p" + std::to_string(i) + ".bin", pictures_[i]));
            pictureImages_.push_back(testsupport::HostImage(pictures_[i]));
        }
        // Padding comes after the files are saved, so the files keep their exact length while the
        // images in memory reach the full host head.
        for (Bytes& a : archives_) a = testsupport::HostImage(a);
    }

    std::string Save(const std::string& name, const Bytes& bytes) {
        const std::string path = testsupport::TempPath(name);
        testsupport::WriteBytes(path, bytes);
        return path;
    }

    // The calls every thread makes.
    std::vector<Call> SharedCalls() {
        // Many of these calls keep bare pointers or references into the fixture's vectors.
        // MakeInputs must therefore have run, and those vectors must not change while a call can
        // still be made.
        std::vector<Call> calls;
        // Each module adds 10 information calls, 11 files and 8 memory images, 29 calls in all.
        // Both modules are asked about both kinds of file, so refusals are compared too.
        for (const PluginModule* m : {&Arch().module, &Pict().module}) {
            auto info = m->Get<GetPluginInfoFn>("GetPluginInfo");
            auto supported = m->Get<IsSupportedFn>("IsSupported");
            for (int32_t index = 0; index < 10; ++index) {
                calls.push_back([info, index] {
                    char buffer[300];
                    // The whole buffer goes into the outcome, so it needs known contents: bytes
                    // the export leaves alone compare equal, and a write beyond its text shows up.
                    std::memset(buffer, 0x7E, sizeof buffer);
                    const int32_t n = info(index, buffer, sizeof buffer);
                    return Outcome(n, {Bytes(buffer, buffer + sizeof buffer)});
                });
            }
            std::vector<std::string> files = archiveFiles_;
            files.insert(files.end(), pictureFiles_.begin(), pictureFiles_.end());
            for (const std::string& path : files) {
                // A handle of the call's own: IsSupported moves its position.
                calls.push_back([supported, path] {
                    // Several threads hold the same file open at once; without FILE_SHARE_READ,
                    // Windows would refuse the second open.
                    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                    const int32_t r = supported(nullptr, reinterpret_cast<DWORD_PTR>(h));
                    CloseHandle(h);
                    return Outcome(r, {});
                });
            }
            for (const Bytes& image : pictureImages_) {
                // The capture refers to the element of pictureImages_, not to the loop variable,
                // so it stays valid after the loop ends.
                calls.push_back([supported, &image] { return Outcome(supported(nullptr, reinterpret_cast<DWORD_PTR>(image.data())), {}); });
            }
        }

        auto listArchive = Arch().getArchiveInfo;
        auto fileInfo = Arch().getFileInfo;
        auto getFile = Arch().getFile;
        // The pointer is a file name or the address of an image, and flags says which. It owns
        // nothing: the text or bytes belong to the fixture.
        struct Source {
            const char* source;
            uint32_t flags;
        };
        std::vector<Source> archiveSources;
        // The loop must go by reference, because c_str() of a copy would dangle as soon as the
        // iteration ends.
        for (const std::string& f : archiveFiles_) archiveSources.push_back({f.c_str(), INPUT_FILE});
        for (const Bytes& a : archives_) archiveSources.push_back({reinterpret_cast<const char*>(a.data()), INPUT_MEMORY});
        for (const Source& s : archiveSources) {
            calls.push_back([listArchive, s] {
                HLOCAL block = nullptr;
                const int32_t r = listArchive(s.source, 0, s.flags, &block);
                // A block counts only when the call succeeds. After a failure its place in the
                // outcome is an empty output, whatever the handle holds.
                return Outcome(r, {TakeBlock(r == RESULT_OK ? block : nullptr)});
            });
            // The names cover an exact match, one that differs from its entry in case alone, an
            // entry without bytes and a name no archive has. Each is looked up with and without
            // FLAG_IGNORE_CASE.
            for (const char* name : {"OUT3.BIN", "out5.bin", "readme.txt", "EMPTY", "missing"}) {
                for (uint32_t ignoreCase : {0u, FLAG_IGNORE_CASE}) {
                    calls.push_back([fileInfo, s, name, ignoreCase] {
                        // The record is filled beforehand and compared even after a failed lookup,
                        // so a refusal that writes to it differently under load is noticed.
                        Bytes record(kFileInfoSize, 0x5C);
                        const int32_t r = fileInfo(s.source, 0, name, s.flags | ignoreCase, record.data());
                        return Outcome(r, {record});
                    });
                }
            }
        }
        // Extraction into memory, by position from a file, and by address inside an image.
        for (int32_t position = 32; position <= 32 * 10; position += 32) {
            for (const std::string& f : archiveFiles_) {
                calls.push_back([getFile, f, position] {
                    HLOCAL block = nullptr;
                    // The output kind sits one byte above the input kind in the same flags; the
                    // shift binds tighter than the |, so no brackets are needed.
                    const int32_t r = getFile(f.c_str(), position, &block, INPUT_FILE | OUTPUT_MEMORY << 8, nullptr, 0);
                    return Outcome(r, {TakeBlock(r == RESULT_OK ? block : nullptr)});
                });
            }
            for (const Bytes& a : archives_) {
                calls.push_back([getFile, &a, position] {
                    HLOCAL block = nullptr;
                    // Here the position is part of the address and the position argument is 0. The
                    // furthest address, 320 bytes in, is still inside the padded image.
                    const int32_t r = getFile(reinterpret_cast<const char*>(a.data() + position), 0, &block,
                                              INPUT_MEMORY | OUTPUT_MEMORY << 8, nullptr, 0);
                    return Outcome(r, {TakeBlock(r == RESULT_OK ? block : nullptr)});
                });
            }
        }

        auto pictureInfo = Pict().getPictureInfo;
        auto picture = Pict().getPicture;
        auto preview = Pict().getPreview;
        for (size_t i = 0; i < pictures_.size(); ++i) {
            const Source sources[] = {{pictureFiles_[i].c_str(), INPUT_FILE},
                                      {reinterpret_cast<const char*>(pictureImages_[i].data()), INPUT_MEMORY}};
            const auto length = static_cast<int32_t>(pictures_[i].size());
            for (const Source& s : sources) {
                // For a file this argument is an offset, for memory the length of the picture
                // without its padding: a 700-byte picture passes 700 although its image is 2048
                // bytes long.
                const int32_t offsetOrLength = s.flags == INPUT_FILE ? 0 : length;
                calls.push_back([pictureInfo, s, offsetOrLength] {
                    Bytes record(26, 0x3C);
                    return Outcome(pictureInfo(s.source, offsetOrLength, s.flags, record.data()), {record});
                });
                calls.push_back([picture, s, offsetOrLength] {
                    HLOCAL info = nullptr, bits = nullptr;
                    // The vector is local to the call and its address travels as the user data, so
                    // CountRows never writes to a counter that another thread uses.
                    std::vector<int32_t> progress;
                    const int32_t r = picture(s.source, offsetOrLength, s.flags, &info, &bits, CountRows,
                                              reinterpret_cast<LONG_PTR>(&progress));
                    return Outcome(r, {TakeBlock(r == RESULT_OK ? info : nullptr), TakeBlock(r == RESULT_OK ? bits : nullptr),
                                       NumbersAsBytes(progress)});
                });
                calls.push_back([preview, s, offsetOrLength] {
                    HLOCAL info = nullptr, bits = nullptr;
                    const int32_t r = preview(s.source, offsetOrLength, s.flags, &info, &bits, nullptr, 0);
                    // Handle values may differ from one call to the next, so only whether each one
                    // is null is compared: two null handles give the bytes 1, 1.
                    return Outcome(r, {Bytes{static_cast<uint8_t>(info == nullptr), static_cast<uint8_t>(bits == nullptr)}});
                });
            }
        }
        return calls;
    }

    // Thread t's own call: its entry, extracted to a file of its name in the current folder.
    Call OwnFileCall(int t) {
        auto getFile = Arch().getFile;
        // Threads take the three archive files in turn: 0, 3 and 6 read a.cla, 1, 4 and 7 read
        // a.cpa, 2 and 5 read a.cl_.
        const std::string archive = archiveFiles_[static_cast<size_t>(t) % archiveFiles_.size()];
        // GetFile is not given this name; it must equal the stored entry's name for the file to be
        // found again. Being different for each thread, it also keeps the threads off each other's
        // output.
        const std::string output = "OUT" + std::to_string(t) + ".BIN";
        return [getFile, archive, output, t] {
            HLOCAL block = nullptr;
            const int32_t r = getFile(archive.c_str(), 32 * (t + 1), &block, INPUT_FILE | OUTPUT_FILE << 8, nullptr, 0);
            const Bytes zeros = TakeBlock(r == RESULT_OK ? block : nullptr);
            const Bytes written = testsupport::ReadBytes(output);
            // The file must go before the next round, or a later extraction that wrote nothing
            // would be compared against the old bytes and pass.
            std::remove(output.c_str());
            return Outcome(r, {zeros, written});
        };
    }

    // Listing, lookups and extractions of compressed archives only, each of its own content,
    // so that a call that reads another call's container shows.
    std::vector<Call> CompressedCalls() {
        auto listArchive = Arch().getArchiveInfo;
        auto fileInfo = Arch().getFileInfo;
        auto getFile = Arch().getFile;
        std::vector<Call> calls;
        // The archives hold 3, 4 or 5 entries in turn, 48 altogether. With one listing per archive
        // and a lookup and an extraction per entry, that makes 12 + 2 * 48 = 108 calls.
        for (uint32_t a = 0; a < kCompressedArchives; ++a) {
            std::vector<ArchiveEntry> entries;
            for (uint32_t e = 0; e < 3 + a % 3; ++e) {
                // The last argument never repeats: e stays below 5 while each archive moves it on
                // by 8, so archive 2 ends at 120 and archive 3 starts at 124.
                entries.push_back({"E" + std::to_string(e) + ".BIN",
                                   writers::PatternPicture(static_cast<int32_t>(29 + a), static_cast<int32_t>(3 + e), 24, 100u + a * 8 + e).rows, false});
            }
            const std::string path = Save("c" + std::to_string(a) + ".cl_",
                                          writers::WriteSzdd(writers::WriteArchive(ArchiveFlavor::Cla, entries)));
            compressedFiles_.push_back(path);
            calls.push_back([listArchive, path] {
                HLOCAL block = nullptr;
                const int32_t r = listArchive(path.c_str(), 0, INPUT_FILE, &block);
                return Outcome(r, {TakeBlock(r == RESULT_OK ? block : nullptr)});
            });
            for (size_t e = 0; e < entries.size(); ++e) {
                // entries and path end with the iteration, so the calls hold their own copies of
                // the strings.
                const std::string name = entries[e].name;
                calls.push_back([fileInfo, path, name] {
                    Bytes record(kFileInfoSize, 0x5C);
                    const int32_t r = fileInfo(path.c_str(), 0, name.c_str(), INPUT_FILE, record.data());
                    return Outcome(r, {record});
                });
                const auto position = static_cast<int32_t>(32 * (e + 1));
                calls.push_back([getFile, path, position] {
                    HLOCAL block = nullptr;
                    const int32_t r = getFile(path.c_str(), position, &block, INPUT_FILE | OUTPUT_MEMORY << 8, nullptr, 0);
                    return Outcome(r, {TakeBlock(r == RESULT_OK ? block : nullptr)});
                });
            }
        }
        return calls;
    }
    static constexpr uint32_t kCompressedArchives = 12;

    std::vector<std::string> compressedFiles_;
    testsupport::Resources before_;
    std::vector<Bytes> archives_, pictures_, pictureImages_;
    std::vector<std::string> archiveFiles_, pictureFiles_;
};

TEST_F(ConcurrentCalls, EveryExportGivesTheSameOutcomeAsAlone) {
    MakeInputs();
    // All threads call these same function objects at once. That works because the lambdas change
    // nothing they capture; one that kept state between calls would itself be a race.
    const std::vector<Call> shared = SharedCalls();
    std::vector<Call> own;
    for (int t = 0; t < kThreads; ++t) own.push_back(OwnFileCall(t));

    // The expected outcomes are gathered before any thread starts, so nothing runs beside them.
    std::vector<Bytes> expectShared;
    for (const Call& c : shared) expectShared.push_back(c());
    std::vector<Bytes> expectOwn;
    for (const Call& c : own) expectOwn.push_back(c());
    // The serial outcomes are real work, not a row of refusals.
    size_t ok = 0;
    // Outcome puts the result first, so four zero bytes mean result 0. Of the 211 shared calls at
    // least 106 must give it.
    for (const Bytes& e : expectShared) ok += (e[0] | e[1] | e[2] | e[3]) == 0 ? 1u : 0u;
    EXPECT_GT(ok, shared.size() / 2);
    for (const Bytes& e : expectOwn) ASSERT_EQ(e[0], 0) << "the own-file extraction works alone";

    // Each thread waits until all have arrived; otherwise the first could be well through its
    // calls before the last had started.
    std::atomic<int> ready{0};
    // Thread t writes only to slot t, and the outer vector has its full size from the start, so no
    // lock is needed. The slots are read after the join.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop goes on changing its own copy.
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                // Each thread walks the calls from its own starting point, so that different
                // inputs meet in the exports at the same moment.
                const size_t n = shared.size();
                for (size_t k = 0; k < n; ++k) {
                    // With 211 calls, thread 2 starts round 0 at 2 * 211 / 8 = 52 and round 1 at
                    // 59. The remainder wraps the walk round, so each round still makes every call
                    // once.
                    const size_t i = (k + static_cast<size_t>(t) * n / kThreads + static_cast<size_t>(round) * 7) % n;
                    if (shared[i]() != expectShared[i]) mismatches[static_cast<size_t>(t)].push_back("shared call " + std::to_string(i));
                    // k is 0, 16, up to 208 here, so a thread extracts its own file 14 times a
                    // round, in between the shared calls.
                    if (k % 16 == 0 && own[static_cast<size_t>(t)]() != expectOwn[static_cast<size_t>(t)]) {
                        mismatches[static_cast<size_t>(t)].push_back("own file extraction");
                    }
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        // The message is built only when the check fails, so front() is not reached for an empty
        // list.
        EXPECT_TRUE(mismatches[static_cast<size_t>(t)].empty())
            << "thread " << t << ": " << mismatches[static_cast<size_t>(t)].size() << " differing outcomes, first: "
            << mismatches[static_cast<size_t>(t)].front();
    }
}

// 32 threads at once on compressed archives, twice as many as LZ32's table of open containers
// holds: archplug keeps its own calls below the table's size, so every one gets the answer it
// gets alone, none the plain file that a full table hands back.
TEST_F(ConcurrentCalls, ThirtyTwoThreadsOnCompressedArchivesGiveTheSerialAnswers) {
    constexpr int kManyThreads = 32;
    constexpr int kCompressedRounds = 2;
    const std::vector<Call> calls = CompressedCalls();
    std::vector<Bytes> expect;
    for (const Call& c : calls) expect.push_back(c());
    // Unlike the mixed calls above, every one of these must succeed alone: each name and position
    // belongs to an entry that was written.
    for (size_t i = 0; i < expect.size(); ++i) {
        ASSERT_EQ(expect[i][0] | expect[i][1] | expect[i][2] | expect[i][3], 0) << "call " << i << " works alone";
    }

    std::atomic<int> ready{0};
    std::vector<std::vector<size_t>> mismatches(kManyThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kManyThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kManyThreads) std::this_thread::yield();
            const size_t n = calls.size();
            for (int round = 0; round < kCompressedRounds; ++round) {
                for (size_t k = 0; k < n; ++k) {
                    // Neighbouring threads start 3 or 4 calls apart (thread 1 at 1 * 108 / 32 =
                    // 3), so they are often inside the same archive or the next one. The second
                    // round begins 5 calls further on.
                    const size_t i = (k + static_cast<size_t>(t) * n / kManyThreads + static_cast<size_t>(round) * 5) % n;
                    if (calls[i]() != expect[i]) mismatches[static_cast<size_t>(t)].push_back(i);
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kManyThreads; ++t) {
        const auto& m = mismatches[static_cast<size_t>(t)];
        EXPECT_TRUE(m.empty()) << "thread " << t << ": " << m.size() << " differing outcomes, first: call " << m.front();
    }
}

}  // namespace
