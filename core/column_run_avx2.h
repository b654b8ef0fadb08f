#pragma once
// The strip forms of the column-run rule for each instruction set: AVX2, thirty-two
// columns a strip, for the processors that have it, and SSE2, sixteen, for all.
// thin_column_run_strips picks one; the tests compare them.
#include "core/image.h"

namespace thinlab {

constexpr int64_t avx2_strip_width = 32;

// True when the processor runs AVX2 instructions.
bool have_avx2();

// thin_column_run_strips for a source at least avx2_strip_width wide; call only when
// have_avx2().
void thin_column_run_strips_avx2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound);

// thin_column_run_strips with sixteen columns a strip whatever the processor, for a
// source at least 16 wide.
void thin_column_run_strips_sse2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound);

}  // namespace thinlab
