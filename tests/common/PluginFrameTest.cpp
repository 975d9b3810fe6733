// The frame shared by both plug-ins: GetPluginInfo's copy rule and IsSupported's head, with a
// recognizer of the test's own. The deliverables' own tables and recognizers are tested
// through their modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PluginFrame.h"
#include "TestSupport.h"
#include "Win32Api.h"

namespace {

using testsupport::Bytes;

// Lengths are 4, 0 and 26; the buffer lengths and results in kCopyCases are worked out from these,
// so a changed entry changes its cases.
const char* const kEntries[] = {"00AM", "", "a text of twenty-six bytes"};
const InfoStringTable kTable = {kEntries, 3};

struct CopyCase {
    const char* what;
    int32_t index;
    // The length CopyPluginInfo is told. It may be less than the real 32 bytes but must not exceed
    // them.
    int32_t bufferLength;
    // Characters copied, without the NUL: a bufferLength of 4 leaves room for "00A" and its NUL,
    // so the result is 3.
    int32_t expectedResult;
    const char* expectedBuffer;  // the whole 32-byte buffer up to the first untouched '#'; nullptr: untouched
};

const CopyCase kCopyCases[] = {
    {"fits, with room to spare", 0, 32, 4, "00AM"},
    {"fits exactly with its NUL", 0, 5, 4, "00AM"},
    {"cut by one", 0, 4, 3, "00A"},
    {"room for the NUL only", 0, 1, 0, ""},
    {"an empty entry", 1, 32, 0, ""},
    {"a longer entry cut", 2, 10, 9, "a text of"},
    {"a longer entry whole", 2, 27, 26, "a text of twenty-six bytes"},
    {"index one past the end", 3, 32, 0, nullptr},
    {"index -1", -1, 32, 0, nullptr},
    {"index far out", 1000000, 32, 0, nullptr},
    {"bufferLength 0 writes nothing", 0, 0, 0, nullptr},
    {"negative bufferLength writes nothing", 0, -5, 0, nullptr},
    {"most negative bufferLength writes nothing", 2, INT32_MIN, 0, nullptr},
};

TEST(CopyPluginInfo, CopyRule) {
    for (const CopyCase& c : kCopyCases) {
        char buffer[32];
        // The '#' fill makes a stray write visible, whether it lands behind the NUL or past
        // bufferLength.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CopyPluginInfo(kTable, c.index, buffer, c.bufferLength), c.expectedResult) << c.what;
        std::string want(sizeof buffer, '#');
        if (c.expectedBuffer != nullptr) {
            const size_t n = std::strlen(c.expectedBuffer);
            // Puts the text and its NUL over the first n + 1 marks: for "00A", four bytes change
            // and 28 marks stay. An empty expectedBuffer still demands a NUL in byte 0; nullptr
            // demands 32 marks.
            want.replace(0, n + 1, std::string(c.expectedBuffer) + '\0');
        }
        EXPECT_EQ(std::string(buffer, sizeof buffer), want) << c.what;
    }
}

// What the recognizer was handed, and the answer it gives.
struct RecognizerCall {
    int calls = 0;
    const uint8_t* head = nullptr;
    uint32_t length = 0;
    Bytes bytes;  // the whole 2048-byte head, for the handle branch only
    // Left false where the head is just an address to compare, because RecordingRecognizer then
    // does not read through it.
    bool copyHead = false;
    int32_t answer = 1;
};
// A global, since the recognizer is a bare function with no user pointer. Each test resets it
// before the call it looks at.
RecognizerCall g_call;

int32_t RecordingRecognizer(const uint8_t* head, uint32_t length) {
    ++g_call.calls;
    g_call.head = head;
    g_call.length = length;
    // Takes kHostHeadLength bytes and not length, so that the cleared part behind the valid bytes
    // is compared too.
    if (g_call.copyHead) g_call.bytes.assign(head, head + kHostHeadLength);
    return g_call.answer;
}

void ResetRecognizer(bool copyHead, int32_t answer) {
    // Replaces the whole record, so the count restarts at 0 and bytes of an earlier call cannot
    // pass for new ones.
    g_call = RecognizerCall{};
    g_call.copyHead = copyHead;
    g_call.answer = answer;
}

// Byte k is k * 7 + 1 modulo 256: 1, 8, 15 and, at 100, 189. The values repeat after 256 bytes, so
// a read that starts 100 bytes off is told apart.
Bytes Counting(size_t size) {
    Bytes b(size);
    for (size_t k = 0; k < size; ++k) b[k] = static_cast<uint8_t>(k * 7 + 1);
    return b;
}

class FileHandle {
public:
    explicit FileHandle(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }
    DWORD_PTR Value() const { return reinterpret_cast<DWORD_PTR>(handle_); }
    DWORD Position() const { return SetFilePointer(handle_, 0, nullptr, FILE_CURRENT); }

private:
    HANDLE handle_;
};

struct HandleCase {
    const char* what;
    size_t fileSize;
    LONG startAt;
    // The smaller of 2048 and fileSize - startAt: 300 - 100 gives 200. No case starts beyond its
    // file's end, which the slice of content in the test relies on.
    uint32_t expectedLength;
};

const HandleCase kHandleCases[] = {
    {"from the start of a long file: one read of 2048", 5000, 0, 2048},
    {"from byte 100", 5000, 100, 2048},
    {"a short file: the bytes there are", 300, 0, 300},
    {"short from byte 100", 300, 100, 200},
    {"at the end of the file: 0 valid bytes", 300, 300, 0},
    {"an empty file", 0, 0, 0},
};

// Each case runs with both answers on one handle, which shows that TestFormat hands the
// recognizer's answer back and leaves the handle usable.
TEST(TestFormat, HandleIsReadOnceFromItsPosition) {
    for (const HandleCase& c : kHandleCases) {
        SCOPED_TRACE(c.what);
        const Bytes content = Counting(c.fileSize);
        const std::string path = testsupport::TempPath("head.bin");
        testsupport::WriteBytes(path, content);
        FileHandle file(path);
        ASSERT_NE(file.Get(), INVALID_HANDLE_VALUE);
        ASSERT_LT(file.Value(), 0x10000u) << "a handle value the frame takes for an address";
        SetFilePointer(file.Get(), c.startAt, nullptr, FILE_BEGIN);
        testsupport::ResetCalls();
        for (int32_t answer : {1, 0}) {
            // The first call moved the position on by the bytes it read; the second needs the same
            // start again.
            if (answer == 0) SetFilePointer(file.Get(), c.startAt, nullptr, FILE_BEGIN);
            ResetRecognizer(true, answer);
            EXPECT_EQ(TestFormat(file.Value(), RecordingRecognizer), answer);
            ASSERT_EQ(g_call.calls, 1);
            EXPECT_EQ(g_call.length, c.expectedLength);
            // The valid bytes are the file's from the position on; the rest of the buffer is
            // cleared.
            Bytes want(content.begin() + c.startAt, content.begin() + c.startAt + static_cast<LONG>(c.expectedLength));
            // For 300 bytes read from byte 100 this makes 200 valid bytes and 1848 zeros.
            want.resize(kHostHeadLength, 0);
            EXPECT_EQ(g_call.bytes, want);
            // Not repositioned, not closed.
            EXPECT_EQ(file.Position(), static_cast<DWORD>(c.startAt) + c.expectedLength);
        }
        if (testsupport::HaveStandIn()) {
            EXPECT_EQ(testsupport::Calls(testsupport::Call::ReadFile), 2) << "one ReadFile per test";
        }
    }
}

TEST(TestFormat, ClearsWhatAnEarlierCallLeftInTheBuffer) {
    // A full head first, then a short one: the short one must not see the first one's bytes.
    const std::string longPath = testsupport::TempPath("long.bin"), shortPath = testsupport::TempPath("short.bin");
    // 4096 bytes are more than a head, so the first call fills the whole head with 0xEE.
    testsupport::WriteBytes(longPath, Bytes(4096, 0xEE));
    testsupport::WriteBytes(shortPath, Bytes(10, 0x11));
    FileHandle longFile(longPath), shortFile(shortPath);
    ResetRecognizer(true, 1);
    TestFormat(longFile.Value(), RecordingRecognizer);
    ResetRecognizer(true, 1);
    TestFormat(shortFile.Value(), RecordingRecognizer);
    Bytes want(10, 0x11);
    want.resize(kHostHeadLength, 0);
    EXPECT_EQ(g_call.bytes, want);
}

TEST(TestFormat, AddressesFrom0x10000AreHeads) {
    Bytes head = Counting(kHostHeadLength);
    ResetRecognizer(false, 1);
    EXPECT_EQ(TestFormat(reinterpret_cast<DWORD_PTR>(head.data()), RecordingRecognizer), 1);
    // The same pointer comes through, so this branch makes no copy; the length handed on is the
    // full head's.
    EXPECT_EQ(g_call.head, head.data());
    EXPECT_EQ(g_call.length, kHostHeadLength);

    // The boundary itself: handed over as an address, not dereferenced by the frame.
    ResetRecognizer(false, 0);
    EXPECT_EQ(TestFormat(0x10000, RecordingRecognizer), 0);
    EXPECT_EQ(g_call.head, reinterpret_cast<const uint8_t*>(0x10000));
    EXPECT_EQ(g_call.length, kHostHeadLength);
}

TEST(TestFormat, UnreadableHandleIsNotSupported) {
    // 0xFFFF is below 0x10000, so a handle; no such handle is open, ReadFile fails.
    ResetRecognizer(false, 1);
    // The recognizer would answer 1, so a 0 can come from the frame alone.
    EXPECT_EQ(TestFormat(0xFFFF, RecordingRecognizer), 0);
    EXPECT_EQ(g_call.calls, 0);
}

TEST(TestFormat, ReadFileFailureIsNotSupported) {
    if (!testsupport::HaveStandIn()) GTEST_SKIP() << "a failing ReadFile needs the stand-in's fault injection";
    const std::string path = testsupport::TempPath("fail.bin");
    testsupport::WriteBytes(path, Counting(100));
    FileHandle file(path);
    const auto before = testsupport::CurrentResources();
    ResetRecognizer(false, 1);
    testsupport::RefuseNth(testsupport::Call::ReadFile, 1);
    EXPECT_EQ(TestFormat(file.Value(), RecordingRecognizer), 0);
    // Lifted before the checks so that the refusal reaches no later call.
    testsupport::ClearRefusals();
    EXPECT_EQ(g_call.calls, 0);
    EXPECT_EQ(file.Position(), 0u);
    EXPECT_NOTHING_LEAKED(before);
}

}  // namespace
