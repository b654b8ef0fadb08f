// Compiles what follows, up to core/avx2_end.h, for AVX2 with either compiler; callers
// check have_avx2() before they call into it. No #pragma once: each use opens a region.
#include <immintrin.h>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
