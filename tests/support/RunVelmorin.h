// Runs the velmorin program built beside the test (velmorin natively, velmorin.exe under Wine,
// over the real DLLs) in a folder, the way a user types a command there.
#pragma once

#include <string>

namespace testsupport {

struct Outcome {
    int exit = -1;
    std::string out, err;
    std::string rawOut, rawErr;  // the bytes as written, CRs and backslashes included
};

// `args` as typed (no quotes of any shell), UTF-8 on both platforms. The program's own text is
// returned as Linux prints it: Windows ends its lines with CR LF and joins paths with
// backslashes, and both are turned back, so one expectation holds on both platforms (output
// that holds a NUL byte is the bytes of a file and is left as it is).
Outcome RunVelmorin(const std::string& folder, const std::string& args);

}  // namespace testsupport
