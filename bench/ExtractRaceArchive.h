// The compressed archive that `velmorin extract` and a plain expansion both take apart
// (bench/extract_race.py): a CLA of 16 entries of bitmap-like bytes, in mscompress's SZDD
// container, made into the cache once.
#pragma once

#include <cstddef>

namespace bench {

// Writes the archive and its container into the cache (when absent) and the list
// bench/extract_race.py reads (CACHE/extract-race.txt: "szdd PATH", "raw PATH" for the
// archive itself, "data OFFSET" where its entries begin, back to back, "entries N"); false with
// a message on stderr on failure.
bool PrepareExtractRace(size_t dataBytes);

}  // namespace bench
