#pragma once
// gridpeel's 10 x 10 test figure and the two passes of its 3 x 3 neighbourhood thinning.
#include <array>
#include <cstdint>

namespace gridpeel {

constexpr int grid_size = 10;

// The grid, row by row: buffer[row][column]; 1 is a line cell, 0 background.
using Grid = std::array<std::array<int16_t, grid_size>, grid_size>;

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
enum class Pass { first, second };

// One pass over the centres rows 1-8, columns 1-8 in row-major order. A cleared cell is
// written at once, so later centres of the same pass already see it as background.
void thinning_pass(Grid& buffer, Pass pass);

}  // namespace gridpeel
