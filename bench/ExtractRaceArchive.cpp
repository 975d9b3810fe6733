/*
 * Cuts one bitmap-like payload into equal entries, packs them into an archive, has that compressed
 * into the cache and writes the list that tells the race where everything lies.
 */
#include "ExtractRaceArchive.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "BenchPayloads.h"
#include "BenchSettings.h"

namespace bench {

bool PrepareExtractRace(size_t dataBytes) {
    constexpr size_t kEntries = 16;
    const Bytes pattern = MakePayload(PayloadKind::Bitmap, dataBytes);
    std::vector<writers::ArchiveEntry> entries;
    // Rounded down, so a remainder is left out: 100 bytes give 16 entries of 6 and use 96.
    const size_t each = dataBytes / kEntries;
    for (size_t k = 0; k < kEntries; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "E%02zu.BIN", k);
        entries.push_back({name, Bytes(pattern.begin() + static_cast<std::ptrdiff_t>(k * each),
                                       pattern.begin() + static_cast<std::ptrdiff_t>((k + 1) * each)),
                           false});
    }
    const Bytes archive = writers::WriteArchive(writers::ArchiveFlavor::Cla, entries);
    std::string rawPath, szddPath;
    if (CachedMscompress(archive, "extract-cla", &rawPath, &szddPath).empty()) {
        std::fprintf(stderr, "cannot make the extraction race's archive in %s\n", CurrentSettings().cacheDir.c_str());
        return false;
    }
    std::ofstream list(CurrentSettings().cacheDir + "/extract-race.txt");
    // The entries' bytes end the archive, so its size less their total is the offset where the
    // first begins.
    list << "szdd " << szddPath << "\nraw " << rawPath << "\ndata " << archive.size() - kEntries * each << "\nentries "
         << kEntries << "\n";
    return static_cast<bool>(list);
}

}  // namespace bench
