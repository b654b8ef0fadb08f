// rawpeel's neighbourhood thinning pass.
#include "rawpeel/raw_thinning.h"

#include <cstdint>

namespace rawpeel {

static_assert(last_centre + 257 < static_cast<int>(buffer_size),
              "every window of a pass lies inside the buffer");

void thinning_pass(RawBuffer buffer, const NeighbourOffsets& offsets) {
  uint8_t* begin = buffer.data();
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j, ++begin) {
      uint8_t* centre = begin + first_centre;
      std::array<int8_t, 9> vector{};
      for (int n = 0; n < 9; ++n) vector[n] = pixel_value(centre[offsets[n]]);

      int sum = 0;
      int change = 0;
      // Index 1 is compared with the centre, and index 8 is not compared with index 1:
      // the walk does not close the circle.
      for (int k = 1; k <= 8; ++k) {
        sum += vector[k];
        if (vector[k] > vector[k - 1]) ++change;
      }
      const int A = (sum >= 2 && sum <= 6) ? 1 : 0;
      const int B = change == 1 ? 1 : 0;
      const int C = (vector[1] & vector[3] & vector[5]) == 0 ? 1 : 0;
      const int D = (vector[1] & vector[5] & vector[7]) == 0 ? 1 : 0;
      if (A && B && C && D) *centre = 0;
    }
  }
}

}  // namespace rawpeel
