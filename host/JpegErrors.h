// How libjpeg's errors reach the JPEG reader and writer: by longjmp to the frame that called
// setjmp (which holds nothing with a destructor), with libjpeg's words or ours kept.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

namespace host {

struct JpegError {
    jpeg_error_mgr manager;  // first: libjpeg hands it back as the struct's address
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// Jumps back with `why`, or libjpeg's own message when it is null.
[[noreturn]] inline void JpegStop(j_common_ptr info, const char* why) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    if (why != nullptr) {
        std::snprintf(e->message, sizeof e->message, "%s", why);
    } else {
        (*info->err->format_message)(info, e->message);
    }
    std::longjmp(e->jump, 1);
}

[[noreturn]] inline void JpegOnError(j_common_ptr info) { JpegStop(info, nullptr); }

}  // namespace host
