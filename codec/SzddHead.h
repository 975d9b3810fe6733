// The expanded head of an SZDD container: what recognition reads of the content before anyone
// expands the whole stream. The first 64 stream bytes are expanded into 64 bytes, enough for the
// 32-byte header of any format we read inside a container (a stream yields at least 56 bytes
// from 64 of its own when it holds that many).
#pragma once

#include <cstdint>

constexpr uint32_t kSzddHeadStreamBytes = 64;   // stream bytes the head is expanded from
constexpr uint32_t kSzddExpandedHeadSize = 64;  // bytes of the expanded head

// Expands the stream of the container of `length` bytes at `container` (the header included)
// from at most its first 64 bytes into `head`, which starts as zeros: bytes the expansion does
// not reach read as zero. Reads no byte at or past length; the caller has checked the magic.
void ExpandSzddHead(const uint8_t* container, uint32_t length, uint8_t (&head)[kSzddExpandedHeadSize]);
