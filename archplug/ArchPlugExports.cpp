// The export table of archplug.SPI: the information strings, the format test and the three
// data exports, each a thin stdcall entry over the archive code.
#include "ArchiveFormat.h"
#include "ArchiveListing.h"
#include "EntryExtraction.h"
#include "HostContract.h"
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
    return ListArchive(source, flags, fileInfoArray);
}

PLUGIN_EXPORT int32_t WINAPI GetFileInfo(const char* source, int32_t /*offsetOrLength: never read*/,
                                         const char* wantedName, uint32_t flags, FileInfo* fileInfo) {
    return LookUpEntry(source, wantedName, flags, fileInfo);
}

PLUGIN_EXPORT int32_t WINAPI GetFile(const char* source, int32_t position, HLOCAL* destination, uint32_t flags,
                                     ProgressCallback /*progress: never called*/, LONG_PTR /*userData*/) {
    return ExtractEntry(source, position, destination, flags);
}

#if defined(_WIN32)
// The module keeps no state: loading and unloading only report success.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
