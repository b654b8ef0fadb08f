#pragma once
// What the processor offers beyond the x86-64 baseline, asked once: the vector paths
// that need more are chosen at run time so that the build runs on any x86-64.

// True when AVX2 instructions may be used.
bool have_avx2();
