#pragma once
// The distance-coded passes sixty-four centres at a time, for processors with AVX-512's
// byte operations. Each does the centres from centres.first on as far as its blocks go
// and returns the first centre it left; the sixteen-lane passes of
// core/distance_coding_passes.cpp do the rest, with the same ChangeMarks.
#include <cstdint>

#include "core/distance_coding_passes.h"

namespace thinlab::distance_coding {

constexpr int64_t wide_lanes = 64;

// Whether the processor has them.
bool have_wide_passes();

// Whether a block of sixty-four has its rows above and below outside itself.
inline bool wide_rows(const CodedCells& grid) {
  return grid.stride > wide_lanes + 1;
}

// Call these only when have_wide_passes() and wide_rows(grid).
int64_t encoding_pass_wide(CodedCells grid, Centres centres, ChangeMarks& changes);
int64_t forward_scan_wide(CodedCells grid, Centres centres, ChangeMarks& changes);
int64_t backward_scan_wide(CodedCells grid, Centres centres, ChangeMarks& changes);
// Sets `deleted` when a cell went.
int64_t thinning_pass_wide(CodedCells grid, Centres centres, ChangeMarks& changes, bool& deleted);

// The object flags (bytes that are not 0) of `count` cells, 1 to 64, bit k for cell k.
uint64_t object_flags_wide(const uint8_t* cells, int64_t count);

}  // namespace thinlab::distance_coding
