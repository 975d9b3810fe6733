// The host's side of the contract, as the tests and the fuzz harness both play it: the memory
// image a host hands over (it vouches for a 2048-byte head), and the bytes of a block a
// plug-in handed back. No test framework here: the fuzz programs link it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HostContract.h"

namespace hostside {

using Bytes = std::vector<uint8_t>;

// The host's memory image of a file: the bytes, then zeros up to at least `atLeast` (by
// default the head it vouches for, kHostHeadLength in HostContract.h).
Bytes HostImage(const uint8_t* data, size_t size, size_t atLeast = kHostHeadLength);
Bytes HostImage(Bytes file, size_t atLeast = kHostHeadLength);

// Bytes of a local-memory block, read the way a host reads it (LocalSize, LocalLock); a null
// block has none. `locked` (when given) tells whether a block with bytes could be locked.
Bytes BlockBytes(HLOCAL block, bool* locked = nullptr);
// The same, then the block freed with LocalFree, as a host does once it has the bytes.
Bytes TakeBlock(HLOCAL block, bool* locked = nullptr);

}  // namespace hostside
