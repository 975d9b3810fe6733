// The plug-ins' sizes, offsets and lengths are signed 32-bit values on the host's side: no block,
// file tail, expanded content or LZ32 offset beyond this is ever handed over, asked for or given.
#pragma once

#include <cstdint>

constexpr uint32_t kLargestSignedLength = 0x7FFFFFFF;
