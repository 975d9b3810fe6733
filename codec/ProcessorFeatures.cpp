#include "ProcessorFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

bool HaveSse2() {
#if defined(__x86_64__)
    return true;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (d & bit_SSE2) != 0;
#endif
}

bool HaveSsse3() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & bit_SSSE3) != 0;
}
#else
bool HaveSse2() { return false; }
bool HaveSsse3() { return false; }
#endif
