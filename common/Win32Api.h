// The one header through which plug-in code reaches the operating system: the real Win32
// headers on Windows, our stand-in (platform/) everywhere else. Plug-in code calls the Win32
// names and nothing else of the OS.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <lzexpand.h>
#else
#include "Win32StandIn.h"
#endif
