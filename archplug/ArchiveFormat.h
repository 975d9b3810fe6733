// Recognition of CLA and CPA archives (layout: ArchiveLayout.h), plain or stored whole in an
// SZDD container.
#pragma once

#include <cstdint>

#include "ArchiveLayout.h"

enum ArchiveKind : uint32_t {
    ARCHIVE_CLA = 0,       // CLA archive
    ARCHIVE_CPA = 1,       // CPA archive
    ARCHIVE_CLA_SZDD = 2,  // CLA archive inside an SZDD container; read from a file through LZ32 only
};

// CPA test, CLA test, then the SZDD test (a CLA whose stream begins with three literals
// "CLA"). Returns 1 and writes the outputs when one passes; 0 and writes nothing otherwise.
// Reads no byte at or past headLength.
int32_t RecognizeArchive(const uint8_t* head, uint32_t headLength, uint32_t* dataStart,
                         uint32_t* entryCount, ArchiveKind* kind);
