#pragma once
// The two passes of rawpeel's 3 x 3 neighbourhood thinning over the first block.
#include <array>

#include "core/peel_rules.h"
#include "rawpeel/raw_buffer.h"

namespace rawpeel {

// Buffer offsets of a window's nine bytes from its centre: index 0 the centre, then the
// eight neighbours in the order that the count of increases walks them.
using NeighbourOffsets = std::array<int, 9>;

// A walk's steps as offsets into the buffer's rows of 256 bytes.
constexpr NeighbourOffsets offsets_of(const thinlab::NeighbourWalk& walk) {
  NeighbourOffsets offsets{};
  for (int n = 0; n < 9; ++n) offsets[n] = walk[n].dy * row_width + walk[n].dx;
  return offsets;
}

// Clockwise from north: 0, -256, -255, 1, 257, 256, 255, -1, -257.
constexpr NeighbourOffsets pass1_offsets = offsets_of(thinlab::clockwise_from_north);
// Anticlockwise from north, the first table mirrored left to right:
// 0, -256, -257, -1, 255, 256, 257, 1, -255.
constexpr NeighbourOffsets pass2_offsets = offsets_of(thinlab::anticlockwise_from_north);

// The first and the last centre of a pass: 65,536 windows with their upper-left byte at
// offsets 0 to 65,535.
constexpr int first_centre = 257;
constexpr int last_centre = 65'792;

// One pass: every centre from first_centre to last_centre in offset order. Rows have no
// ends: west of a column-0 centre is column 255 of the row above, east of a column-255
// centre is column 0 of the row below. Each window's bytes become values by their lowest
// bit and go to the shared rule. A cleared centre is written 0 at once, so the
// windows that follow see it. Bytes outside the centres are read but never written.
void thinning_pass(RawBuffer buffer, const NeighbourOffsets& offsets);

}  // namespace rawpeel
