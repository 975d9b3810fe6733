// The export table of archplug.SPI: the information strings, the format test, the three data
// exports, each a thin stdcall entry over the archive code, and the one table that turns what
// happened into the host's result code.
#include "ArchPlugExports.h"

#include "ArchiveFormat.h"
#include "ArchiveListing.h"
#include "EntryExtraction.h"
#include "HostContract.h"
#include "Outcome.h"
#include "PluginFrame.h"

namespace {

const char* const kInfoStrings[] = {
    "00AM",
    "\"CLA(MS_Compressed/None)\" & \"CPA\" extract library ver.0.07 (c) VELMORIN plug-ins project",
    "*.CLA",
    "VELMORIN Data Packed File(*.CLA)",
    "*.CPA",
    "VELMORIN Data Packed File(*.CPA)",
};
constexpr InfoStringTable kInfoTable = {kInfoStrings, static_cast<int32_t>(sizeof kInfoStrings / sizeof kInfoStrings[0])};

// The host's result code for each outcome, in Outcome's order. A working buffer refused (the
// head, the directory copy) is 5, like a block that cannot be locked; a file that cannot be
// opened or read, or a container LZ32 does not expand, is 6.
constexpr AnswerTable kAnswers = {{
    RESULT_OK,              // Done
    RESULT_ABORTED,         // Stopped: GetFile calls no progress
    RESULT_ABORTED,         // Unsupported
    RESULT_UNKNOWN_FORMAT,  // NotRecognized
    RESULT_BROKEN_DATA,     // NotFound
    RESULT_UNKNOWN_FORMAT,  // NoSuchEntry
    RESULT_READ_ERROR,      // CannotOpen
    RESULT_READ_ERROR,      // CannotRead
    RESULT_MEMORY_ERROR,    // NoInputMemory
    RESULT_MEMORY_ERROR,    // NoWorkMemory
    RESULT_NO_MEMORY,       // NoHostMemory
    RESULT_MEMORY_ERROR,    // CannotLock
    RESULT_ABORTED,         // NotWritten
    RESULT_INTERNAL_ERROR,  // NotHandled: archives have no such case
}};
static_assert(sizeof kAnswers.codes / sizeof kAnswers.codes[0] == static_cast<size_t>(Outcome::Count),
              "one answer for every outcome");

// IsSupported wants the answer only; the recognizer's outputs are dropped.
int32_t RecognizeArchiveHead(const uint8_t* head, uint32_t length) {
    uint32_t dataStart = 0;
    uint32_t entryCount = 0;
    ArchiveKind kind = ARCHIVE_CLA;
    return RecognizeArchive(head, length, &dataStart, &entryCount, &kind);
}

}  // namespace

PLUGIN_EXPORT int32_t WINAPI GetPluginInfo(int32_t infoIndex, char* buffer, int32_t bufferLength) {
    return CopyPluginInfo(kInfoTable, infoIndex, buffer, bufferLength);
}

PLUGIN_EXPORT int32_t WINAPI IsSupported(const char* /*fileName: never read*/, DWORD_PTR fileOrHead) {
    return TestFormat(fileOrHead, RecognizeArchiveHead);
}

PLUGIN_EXPORT int32_t WINAPI GetArchiveInfo(const char* source, int32_t /*offsetOrLength: never read*/,
                                            uint32_t flags, HLOCAL* fileInfoArray) {
    return kAnswers[ListArchive(source, flags, fileInfoArray)];
}

PLUGIN_EXPORT int32_t WINAPI GetFileInfo(const char* source, int32_t /*offsetOrLength: never read*/,
                                         const char* wantedName, uint32_t flags, void* fileInfo) {
    // The host's record is untyped memory to the host, as GetPictureInfo's is: the export takes
    // the type the host calls it through.
    return kAnswers[LookUpEntry(source, wantedName, flags, static_cast<FileInfo*>(fileInfo))];
}

PLUGIN_EXPORT int32_t WINAPI GetFile(const char* source, int32_t position, HLOCAL* destination, uint32_t flags,
                                     ProgressCallback /*progress: never called*/, LONG_PTR /*userData*/) {
    return kAnswers[ExtractEntry(source, position, destination, flags)];
}

#if defined(_WIN32)
// The module keeps no state: loading and unloading only report success.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
