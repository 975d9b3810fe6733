// What happened in a call, in the plug-ins' own terms. Inner routines return an Outcome; each
// plug-in's export file turns it into the host's result code through one table, so that the
// two plug-ins' differences (a refused working buffer is 5 for archives, 4 for pictures) sit in
// those tables and nowhere else.
#pragma once

#include <cstdint>

enum class Outcome : int32_t {
    Done,             // everything asked for was done; the host's variables are written
    Stopped,          // the host's progress callback asked to stop
    Unsupported,      // an input or output kind the contract does not offer, or not for this input
    NotRecognized,    // not one of the plug-in's formats, or damaged past use
    NotFound,         // no entry has the wanted name
    NoSuchEntry,      // a position or address that names no entry
    CannotOpen,       // the file cannot be opened
    CannotRead,       // the file's bytes cannot be read (a read fails, or delivers short where it must not)
    NoInputMemory,    // no memory to hold the input: a file head, a directory copy, a loaded file
    NoWorkMemory,     // no memory for a working buffer: expanded content, a row source
    NoHostMemory,     // no memory for a block the host is to receive
    CannotLock,       // a local-memory block cannot be locked
    NotWritten,       // an output file cannot be created or written whole
    NotHandled,       // a kind or depth the decoder has no way for; recognition lets none through
    Count
};

// A plug-in's table of answers: the host's result code for each outcome, in Outcome's order.
struct AnswerTable {
    int32_t codes[static_cast<int32_t>(Outcome::Count)];
    int32_t operator[](Outcome o) const { return codes[static_cast<int32_t>(o)]; }
};
