// The two passes of gridpeel's neighbourhood thinning.
#include "gridpeel/grid_thinning.h"

namespace gridpeel {

namespace {

struct Step {
  int dx, dy;
};

// Index 0 is the centre, then clockwise from north; both passes walk the same way.
constexpr std::array<Step, 9> neighbours = {{
    {0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1},
}};

}  // namespace

void thinning_pass(Grid& buffer, Pass pass) {
  for (int i = 1; i < grid_size - 1; ++i) {
    for (int j = 1; j < grid_size - 1; ++j) {
      std::array<int, 9> vector{};
      for (int n = 0; n < 9; ++n) vector[n] = buffer[i + neighbours[n].dy][j + neighbours[n].dx];

      int sum = 0;
      for (int k = 1; k <= 8; ++k) sum += vector[k] == 1 ? 1 : 0;
      // Steps from 0 to 1 once around the centre, north back to north.
      int change = vector[1] > vector[8] ? 1 : 0;
      for (int k = 2; k <= 8; ++k) change += vector[k] > vector[k - 1] ? 1 : 0;

      const int A = (sum >= 2 && sum <= 6) ? 1 : 0;
      const int B = change == 1 ? 1 : 0;
      int C = 0;
      int D = 0;
      if (pass == Pass::first) {
        C = vector[1] * vector[3] * vector[5] == 0 ? 1 : 0;
        D = vector[3] * vector[5] * vector[7] == 0 ? 1 : 0;
      } else {
        C = vector[1] * vector[3] * vector[7] == 0 ? 1 : 0;
        D = vector[1] * vector[5] * vector[7] == 0 ? 1 : 0;
      }
      // The centre itself is not tested: clearing a background cell leaves it 0.
      if (A && B && C && D) buffer[i][j] = 0;
    }
  }
}

}  // namespace gridpeel
