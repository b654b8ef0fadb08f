#pragma once
// The 3 x 3 peel rules of rawpeel and gridpeel: whether a window's centre is cleared.
// The two programs and the any-size thinnings all ask these functions, so each rule has
// one home; what differs around them (buffers, centres, value conversion) stays with the
// caller.
#include <array>
#include <cstdint>

namespace thinlab {

// A step from a window's centre to one of its cells: dx columns right, dy rows down.
struct NeighbourStep {
  int dx;
  int dy;
};

// A window's cells in the order a rule reads them: index 0 the centre, 1 to 8 the
// neighbours as a walk around it meets them.
using NeighbourWalk = std::array<NeighbourStep, 9>;

constexpr NeighbourWalk clockwise_from_north = {{
    {0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1},
}};
// The clockwise walk mirrored left to right.
constexpr NeighbourWalk anticlockwise_from_north = {{
    {0, 0}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1},
}};

// rawpeel's window values, in its pass's walk, signed as the program holds them; a set
// cell is 1 and a clear one 0.
using RawPeelWindow = std::array<int8_t, 9>;

// rawpeel's rule, the same for both passes (they differ only in the walk):
//   A: the eight neighbours sum to 2 .. 6;
//   B: the values rise exactly once from the centre through indices 1 to 8 (signed
//      comparisons; the walk starts at the centre and does not close the circle);
//   C, D: neither indices 1, 3, 5 nor indices 1, 5, 7 are all set (bitwise AND).
constexpr bool raw_peel_clears(const RawPeelWindow& vector) {
  int sum = 0;
  int change = 0;
  for (int k = 1; k <= 8; ++k) {
    sum += vector[k];
    if (vector[k] > vector[k - 1]) ++change;
  }
  const bool A = sum >= 2 && sum <= 6;
  const bool B = change == 1;
  const bool C = (vector[1] & vector[3] & vector[5]) == 0;
  const bool D = (vector[1] & vector[5] & vector[7]) == 0;
  return A && B && C && D;
}

// gridpeel's two passes: the first keeps cells whose north, east and south or east,
// south and west are all set; the second those with north, east and west or north,
// south and west.
enum class GridPeelPass { first, second };

// gridpeel's window values, clockwise from north: 1 a line cell, 0 background.
using GridPeelWindow = std::array<int, 9>;

// gridpeel's rule: 2 .. 6 neighbours equal 1, exactly one step from 0 to 1 going once
// around the centre (north back to north), and the pass's two products of three
// neighbours both 0. The centre itself is not tested: clearing a background cell
// leaves it as it is.
constexpr bool grid_peel_clears(const GridPeelWindow& vector, GridPeelPass pass) {
  int sum = 0;
  for (int k = 1; k <= 8; ++k) sum += vector[k] == 1 ? 1 : 0;
  int change = vector[1] > vector[8] ? 1 : 0;
  for (int k = 2; k <= 8; ++k) change += vector[k] > vector[k - 1] ? 1 : 0;
  const bool A = sum >= 2 && sum <= 6;
  const bool B = change == 1;
  bool C = false;
  bool D = false;
  if (pass == GridPeelPass::first) {
    C = vector[1] * vector[3] * vector[5] == 0;
    D = vector[3] * vector[5] * vector[7] == 0;
  } else {
    C = vector[1] * vector[3] * vector[7] == 0;
    D = vector[1] * vector[5] * vector[7] == 0;
  }
  return A && B && C && D;
}

}  // namespace thinlab
