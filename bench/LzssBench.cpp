// ExpandLzss on the payloads' mscompress containers (and, for the photograph and the scan, our
// encoder's too), against libmspack's SZDD expander (memory to memory, through its fastest
// table), the simple and the plain expanders, and the copy ceiling of the same size.
#include <cstring>
#include <fstream>
#include <memory>

#include "BenchPayloads.h"
#include "BenchRegistry.h"
#include "BenchSettings.h"
#include "CopyCeiling.h"
#include "ByteOrder.h"
#include "CodecReferences.h"
#include "ExpandLzss.h"
#include "MspackMemory.h"
#include "SzddFormat.h"

namespace bench {

using reference::PlainExpandLzss;
using reference::SimpleExpandLzss;

namespace {

// One container with all that its timed cases need. The cases' lambdas share it through a
// shared_ptr, and they all write into the same output block.
struct LzssCase {
    std::shared_ptr<const Bytes> raw;  // shared by the cases of both containers
    Bytes container;
    Bytes output;
    // In the order they were made: a read as its positive byte count, a write as its negative one.
    MspackSzdd::Calls calls;  // the reads and writes libmspack made, for the replay
    // Empty when every check passed; otherwise the first failure, which is handed to each expander
    // case of this container.
    std::string error;
};


// Runs every expander once, untimed, and returns the first failure, or an empty string. The output
// must already be four bytes longer than the content, since the bytes behind it are compared too.
// On success the calls are left recorded for the replay.
std::string CheckContainer(LzssCase& c, MspackSzdd& mspack) {
    // Must come first: the header is read next, and the subtractions below would wrap round on a
    // container shorter than it.
    if (c.container.size() < kSzddHeaderSize) return "mscompress made no container";
    if (ReadLe32(c.container.data() + kSzddExpandedSizeOffset) != c.raw->size()) return "container's expanded size is wrong";
    // Filled before each expander so that the result of the one before cannot pass for its own;
    // the same fill sets the four sentinel bytes behind the content.
    std::memset(c.output.data(), 0xA5, c.output.size());
    ExpandLzss(c.container.data() + kSzddHeaderSize, static_cast<uint32_t>(c.container.size() - kSzddHeaderSize),
               c.output.data(), static_cast<uint32_t>(c.raw->size()));
    if (std::memcmp(c.output.data(), c.raw->data(), c.raw->size()) != 0) return "ExpandLzss output differs from the content";
    if (std::memcmp(c.output.data() + c.raw->size(), "\xA5\xA5\xA5\xA5", 4) != 0) return "ExpandLzss wrote past the end";
    std::memset(c.output.data(), 0xA5, c.output.size());
    SimpleExpandLzss(c.container.data() + kSzddHeaderSize, static_cast<uint32_t>(c.container.size() - kSzddHeaderSize),
                     c.output.data(), static_cast<uint32_t>(c.raw->size()));
    if (std::memcmp(c.output.data(), c.raw->data(), c.raw->size()) != 0) return "the simple expander's output differs";
    std::memset(c.output.data(), 0xA5, c.output.size());
    PlainExpandLzss(c.container.data() + kSzddHeaderSize, static_cast<uint32_t>(c.container.size() - kSzddHeaderSize),
                    c.output.data(), static_cast<uint32_t>(c.raw->size()));
    if (std::memcmp(c.output.data(), c.raw->data(), c.raw->size()) != 0) return "the plain expander's output differs";
    for (const auto table : {MspackSzdd::Table::Copying, MspackSzdd::Table::Lean}) {
        std::memset(c.output.data(), 0, c.output.size());
        // The count is compared as well as the bytes, because for a payload of zeros the cleared
        // buffer would match even if nothing had been written. The capacity is the bare content
        // size, so the memory file refuses a write beyond it.
        if (mspack.Expand(c.container.data(), c.container.size(), c.output.data(), c.raw->size(), table) !=
                static_cast<int64_t>(c.raw->size()) ||
            std::memcmp(c.output.data(), c.raw->data(), c.raw->size()) != 0)
            return "libmspack output differs from the content";
    }
    // Recorded in a run of its own, after both tables have passed, so the checks above run without
    // a record, as the timed cases do.
    c.calls.clear();
    mspack.Expand(c.container.data(), c.container.size(), c.output.data(), c.raw->size(), MspackSzdd::Table::Copying,
                  &c.calls);
    return "";
}

// Checks the container once, then registers each expander on it and the copy ceiling under one
// prefix, so the ratios compare like sizes. The sizes go to the LZSS expanders as 32-bit numbers,
// so content and container must stay below 4 GiB.
void RegisterLzssCase(const std::string& name, const std::shared_ptr<const Bytes>& raw, Bytes container) {
    // Made once and shared by the cases of every container; being static, it is still there when
    // the lambdas run and needs no capture.
    static MspackSzdd mspack;
    const size_t size = raw->size();
    auto c = std::make_shared<LzssCase>();
    c->raw = raw;
    c->container = std::move(container);
    c->output.assign(size + 4, 0);  // four sentinel bytes behind the content
    c->error = mspack.Ready() ? CheckContainer(*c, mspack) : "libmspack has no SZDD expander";
    const std::string prefix = "lzss/" + name + "/";
    // The size given is the content's, without the sentinels, so the rate counts only expanded
    // bytes.
    AddCase(prefix + "ExpandLzss", size, [c] {
        ExpandLzss(c->container.data() + kSzddHeaderSize, static_cast<uint32_t>(c->container.size() - kSzddHeaderSize),
                   c->output.data(), static_cast<uint32_t>(c->raw->size()));
        benchmark::DoNotOptimize(c->output.data());
        benchmark::ClobberMemory();
    }, c->error);
    AddCase(prefix + "plain", size, [c] {
        PlainExpandLzss(c->container.data() + kSzddHeaderSize,
                        static_cast<uint32_t>(c->container.size() - kSzddHeaderSize), c->output.data(),
                        static_cast<uint32_t>(c->raw->size()));
        benchmark::DoNotOptimize(c->output.data());
        benchmark::ClobberMemory();
    }, c->error);
    AddCase(prefix + "simple", size, [c] {
        SimpleExpandLzss(c->container.data() + kSzddHeaderSize,
                         static_cast<uint32_t>(c->container.size() - kSzddHeaderSize), c->output.data(),
                         static_cast<uint32_t>(c->raw->size()));
        benchmark::DoNotOptimize(c->output.data());
        benchmark::ClobberMemory();
    }, c->error);
    // libmspack through both tables (the table ratio_table.py races is the faster one), and
    // the tables' own reads and writes alone.
    for (const auto table : {MspackSzdd::Table::Copying, MspackSzdd::Table::Lean}) {
        const std::string how = table == MspackSzdd::Table::Lean ? "-lean" : "-copying";
        AddCase(prefix + "libmspack" + how, size, [c, table] {
            benchmark::DoNotOptimize(
                mspack.Expand(c->container.data(), c->container.size(), c->output.data(), c->raw->size(), table));
            benchmark::ClobberMemory();
        }, c->error);
        // Drives the same callbacks with the recorded sizes but no decoding, which shows how much
        // of the time above belongs to the table rather than to the expander.
        AddCase(prefix + "libmspack-table" + how, size, [c, table] {
            MspackSzdd::Replay(c->calls, c->container.data(), c->container.size(), c->output.data(), c->raw->size(),
                               table);
            benchmark::DoNotOptimize(c->output.data());
            benchmark::ClobberMemory();
        }, c->error);
    }
    AddCopyCeiling(prefix, size);
    }

}  // namespace

void RegisterLzssBenchmarks() {
    // The size is part of the list's name, so runs with different payload sizes keep separate
    // lists.
    const size_t size = CurrentSettings().payloadBytes;
    // The same containers, for the 32-bit program that races LZ32 under Wine.
    std::ofstream manifest(CurrentSettings().cacheDir + "/lz32-payloads-" + std::to_string(size) + ".txt");
    const PayloadKind kinds[] = {PayloadKind::Text,  PayloadKind::Bitmap, PayloadKind::Random,
                                 PayloadKind::Zeros, PayloadKind::Photo,  PayloadKind::Scan};
    for (PayloadKind kind : kinds) {
        // Shared rather than copied, as a picture's content serves two containers.
        const auto raw = std::make_shared<const Bytes>(MakePayload(kind, size));
        std::string rawPath, szddPath;
        Bytes container = CachedMscompress(*raw, PayloadName(kind), &rawPath, &szddPath);
        // The reader splits each line with %63s and %1023s, so names and paths must hold no white
        // space and stay within those lengths.
        manifest << PayloadName(kind) << ' ' << rawPath << ' ' << szddPath << '\n';
        RegisterLzssCase(PayloadName(kind), raw, std::move(container));
        // What our own encoder writes for a picture (velmorin encode --szdd), for the pictures.
        if (kind == PayloadKind::Photo || kind == PayloadKind::Scan) {
            const std::string name = std::string(PayloadName(kind)) + "-encoded";
            // Only szddPath is replaced; rawPath still names the same content, which both
            // containers expand to. The container was moved from above and gets a new value here.
            container = CachedEncoded(*raw, PayloadName(kind), &szddPath);
            manifest << name << ' ' << rawPath << ' ' << szddPath << '\n';
            RegisterLzssCase(name, raw, std::move(container));
        }
    }
}

}  // namespace bench
