// Whether an archive really holds all of an entry's bytes. GetFile reads what is there and
// leaves the rest of the block zero (a cut-off archive still extracts "successfully"), so the
// host checks the entry's end itself, through LZ32, which reads a plain file unchanged and an
// SZDD container as its expanded content.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// True when the byte at the entry's end (data start + the slot's offset + size - 1) can be read.
// `position` is the entry's position from the listing.
bool EntryIsComplete(const std::string& archivePath, uint32_t position, uint32_t size);

}  // namespace host
