// rawpeel's neighbourhood thinning pass.
#include "rawpeel/raw_thinning.h"

#include <cstdint>

#include "core/peel_rules.h"

namespace rawpeel {

// The largest neighbour offset is 257, so the furthest byte read is 65,792 + 257 = 66,049.
static_assert(last_centre + 257 < static_cast<int>(buffer_size),
              "every window of a pass lies inside the buffer");

void thinning_pass(RawBuffer buffer, const NeighbourOffsets& offsets) {
  uint8_t* begin = buffer.data();
  // The loops just count 65,536 steps; begin runs on across row ends, from offset 0 to 65,535.
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j, ++begin) {
      uint8_t* centre = begin + first_centre;
      thinlab::RawPeelWindow vector{};
      for (int n = 0; n < 9; ++n) vector[n] = pixel_value(centre[offsets[n]]);
      if (thinlab::raw_peel_clears(vector)) *centre = 0;
    }
  }
}

}  // namespace rawpeel
