// The picture plug-in's exports: its information strings, the format test and the data exports.
#include "HostContract.h"
#include "PictureDecoding.h"
#include "PictureFormats.h"
#include "PictureInfo.h"
#include "PluginFrame.h"

namespace {

const char* const kInfoStrings[] = {
    "00IN",
    // One entry in two lines (the parentheses tell clang the concatenation is meant).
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

int32_t RecognizeHead(const uint8_t* head, uint32_t length) {
    PictureKind kind = PICTURE_NONE;
    return RecognizePicture(head, length, &kind);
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
    return AnswerPictureInfo(source, offsetOrLength, flags, static_cast<PictureInfo*>(pictureInfo));
}

PLUGIN_EXPORT int32_t WINAPI GetPicture(const char* source, int32_t offsetOrLength, uint32_t flags, HLOCAL* infoBlock,
                                        HLOCAL* bitsBlock, ProgressCallback progress, LONG_PTR userData) {
    return AnswerPicture(source, offsetOrLength, flags, infoBlock, bitsBlock, progress, userData);
}

// Not provided: reads none of its arguments.
PLUGIN_EXPORT int32_t WINAPI GetPreview(const char*, int32_t, uint32_t, HLOCAL*, HLOCAL*, ProgressCallback, LONG_PTR) {
    return RESULT_NOT_IMPLEMENTED;
}

#if defined(_WIN32)
// Nothing to set up or tear down: the module keeps no state.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
