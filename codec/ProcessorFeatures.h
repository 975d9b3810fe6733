// What the processor offers the fast paths of the codecs, asked of CPUID. Every SIMD path is
// taken only where these say the processor has its instructions; elsewhere (and in WebAssembly)
// they all say no.
#pragma once

// True when the processor has SSE2 (always on x86-64).
bool HaveSse2();
// True when the processor has SSSE3.
bool HaveSsse3();
