// ExpandLzss (ExpandLzss.h) of a stream that arrives in chunks, into one linear output block:
// a file read a piece at a time is expanded as it comes, with no block holding the whole
// stream. The bytes are those of ExpandLzss over the whole stream, however it is cut.
//
// The loops stop on group boundaries, so what is kept between chunks is the output position and
// the input bytes that do not yet make a group with room to spare (at most kLzssHeldInput).
//
//   LzssChunks chunks;
//   StartLzssChunks(&chunks, output, outputCapacity);
//   ExpandLzssChunk(&chunks, piece, pieceLength);   // as often as pieces come
//   FinishLzssChunks(&chunks);                       // the stream has ended
#pragma once

#include <cstdint>

struct LzssGroupCursor;
using LzssGroupsLoop = void (*)(LzssGroupCursor&, const uint8_t*, const uint8_t*);

// Input held between chunks: what the exact loop needs to fill the last output bytes (fewer than
// 160, which 384 input bytes always fill), and more than a group's input with its reserve.
constexpr uint32_t kLzssHeldInput = 384;

// The piece a reader of a file hands on at a time: small enough to stay in the caches between
// its read and its expansion, large enough that the calls per piece cost nothing.
constexpr uint32_t kLzssFilePiece = 128 * 1024;

struct LzssChunks {
    uint8_t* output;
    uint32_t capacity;
    uint32_t produced;     // output bytes written, up to a group boundary
    LzssGroupsLoop lanes;  // the loops a stretch of groups goes through, and the next one's
    LzssGroupsLoop runs;
    LzssGroupsLoop next;
    uint32_t stretch;
    uint32_t heldLength;
    bool finished;         // the exact loop has run: nothing more is written
    uint8_t held[kLzssHeldInput];
};

// Nothing is written before the first chunk. Bytes after the last one produced keep what they
// held; none at or past outputCapacity is written.
void StartLzssChunks(LzssChunks* chunks, uint8_t* output, uint32_t outputCapacity);
// Expands what the chunk completes; no byte at or past inputLength is read, and the chunk is not
// read again after the call.
void ExpandLzssChunk(LzssChunks* chunks, const uint8_t* input, uint32_t inputLength);
// The end of the stream: the bytes held are expanded by every stop rule. Returns the bytes produced.
uint32_t FinishLzssChunks(LzssChunks* chunks);
