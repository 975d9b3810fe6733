// The picture plug-in's exports: its information strings, the format test, the data exports,
// and the one table that turns what happened into the host's result code.
#include "PictPlugExports.h"

#include "HostContract.h"
#include "Outcome.h"
#include "PictureDecoding.h"
#include "PictureFormats.h"
#include "PictureInfo.h"
#include "PictureInput.h"
#include "PluginFrame.h"

namespace {

const char* const kInfoStrings[] = {
    "00IN",
    // One entry, written on two lines (the parentheses say so to the compiler).
    ("VELMORIN Graphic to DIB filter ver.0.07 (c) VELMORIN plug-ins project\n\nsupport format:\n"
     "\tCP2(8/16/24bit)\n\tCMP(8/24bit)\n\tGMP(\"MS-Compressed\"CMP)\n\tAMP\n"),
    "*.AMP",
    "VELMORIN AMP Graphic Data(*.AMP)",
    "*.BMP",
    "VELMORIN CP2/CMP Graphic Data(*.BMP)",
    "*.FMP",
    "VELMORIN GMP(\"MS-Compressed\"CMP) Graphic Data(*.FMP)",
    "*.GMP",
    "VELMORIN GMP(\"MS-Compressed\"CMP) Graphic Data(*.GMP)",
};
constexpr InfoStringTable kInfoTable = {kInfoStrings, static_cast<int32_t>(sizeof kInfoStrings / sizeof kInfoStrings[0])};

// The host's result code for each outcome, in Outcome's order. A picture file that cannot be
// brought into memory (not opened, not read, no memory for its copy) is 1, as a bad input kind
// is; a working buffer refused after that is 4, like a block for the host.
constexpr AnswerTable kAnswers = {{
    RESULT_OK,              // Done
    RESULT_ABORTED,         // Stopped
    RESULT_ABORTED,         // Unsupported
    RESULT_UNKNOWN_FORMAT,  // NotRecognized
    RESULT_UNKNOWN_FORMAT,  // NotFound: no picture asks for a name
    RESULT_UNKNOWN_FORMAT,  // NoSuchEntry: no picture has entries
    RESULT_ABORTED,         // CannotOpen
    RESULT_ABORTED,         // CannotRead
    RESULT_ABORTED,         // NoInputMemory
    RESULT_NO_MEMORY,       // NoWorkMemory
    RESULT_NO_MEMORY,       // NoHostMemory
    RESULT_MEMORY_ERROR,    // CannotLock
    RESULT_ABORTED,         // NotWritten: no picture writes a file
    RESULT_INTERNAL_ERROR,  // NotHandled
}};
static_assert(sizeof kAnswers.codes / sizeof kAnswers.codes[0] == static_cast<size_t>(Outcome::Count),
              "one answer for every outcome");

int32_t RecognizeHead(const uint8_t* head, uint32_t length) {
    RecognizedPicture found;
    return RecognizePicture(head, length, &found);
}

}  // namespace

PLUGIN_EXPORT int32_t WINAPI GetPluginInfo(int32_t infoIndex, char* buffer, int32_t bufferLength) {
    return CopyPluginInfo(kInfoTable, infoIndex, buffer, bufferLength);
}

PLUGIN_EXPORT int32_t WINAPI IsSupported(const char* /*fileName: never read*/, DWORD_PTR fileOrHead) {
    return TestFormat(fileOrHead, RecognizeHead);
}

PLUGIN_EXPORT int32_t WINAPI GetPictureInfo(const char* source, int32_t offsetOrLength, uint32_t flags,
                                            void* pictureInfo) {
    PictureImage image;
    Outcome outcome = TakePictureImage(source, offsetOrLength, flags, MemoryLength::HostHead, &image);
    if (outcome == Outcome::Done) DescribePicture(image.geometry, static_cast<PictureInfo*>(pictureInfo));
    return kAnswers[outcome];
}

PLUGIN_EXPORT int32_t WINAPI GetPicture(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock,
                                        HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData) {
    PictureImage image;
    Outcome outcome = TakePictureImage(source, offsetOrLength, flags, MemoryLength::Given, &image);
    if (outcome == Outcome::Done) outcome = DecodePicture(image, infoBlock, bitsBlock, progress, userData);
    return kAnswers[outcome];
}

// Not provided: reads none of its arguments.
PLUGIN_EXPORT int32_t WINAPI GetPreview(const char*, int32_t, uint32_t, HLOCAL*, HLOCAL*, ProgressCallback, LONG_PTR) {
    return RESULT_NOT_IMPLEMENTED;
}

#if defined(_WIN32)
// Nothing to set up or tear down: the module keeps no state.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
