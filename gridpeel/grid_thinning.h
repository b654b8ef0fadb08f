#pragma once
// gridpeel's 10 x 10 test figure and the two passes of its 3 x 3 neighbourhood thinning.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/peel_rules.h"

namespace gridpeel {

constexpr int grid_size = 10;

// A grid, row by row: buffer[row][column]; 1 is a line cell, 0 background.
template <std::size_t Rows, std::size_t Columns>
using GridOf = std::array<std::array<int16_t, Columns>, Rows>;
using Grid = GridOf<grid_size, grid_size>;

// The built-in figure: two 3-wide uprights joined by a 4-row crossbar.
constexpr Grid built_in_grid = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
}};

// The first pass keeps cells whose north, east and south or east, south and west are
// all set; the second keeps those with north, east and west or north, south and west.
using Pass = thinlab::GridPeelPass;

// One pass over the centres whose window lies inside the grid (rows and columns 1 to
// size - 2; for the built-in grid 1-8) in row-major order, each window clockwise from
// north through the shared rule. A cleared cell is written at once, so later centres of
// the same pass already see it as background. The program's grid is 10 x 10; other
// sizes serve the tests.
template <std::size_t Rows, std::size_t Columns>
void thinning_pass(GridOf<Rows, Columns>& buffer, Pass pass) {
  const auto& neighbours = thinlab::clockwise_from_north;
  constexpr int rows = static_cast<int>(Rows);
  constexpr int columns = static_cast<int>(Columns);
  for (int i = 1; i < rows - 1; ++i) {
    for (int j = 1; j < columns - 1; ++j) {
      thinlab::GridPeelWindow vector{};
      for (int n = 0; n < 9; ++n) vector[n] = buffer[i + neighbours[n].dy][j + neighbours[n].dx];
      if (thinlab::grid_peel_clears(vector, pass)) buffer[i][j] = 0;
    }
  }
}

}  // namespace gridpeel
