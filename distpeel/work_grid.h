#pragma once
// The work grid that distpeel thins: 256 rows of 256 one-byte cells in one block.
//
// Cell (x, y), x the column and y the row, lies at linear index y * 256 + x. A cell holds
// a small signed code: 0 is background, any value above 0 an object cell; the thinning
// leaves only the codes 0 to 4. Every neighbour of a cell is reached by a fixed distance
// in the linear index, so a row's last cell and the next row's first cell are neighbours.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace distpeel {

constexpr int grid_side = 256;
constexpr int32_t grid_cells = grid_side * grid_side;

using GridCells = std::span<uint8_t, grid_cells>;
using ConstGridCells = std::span<const uint8_t, grid_cells>;

// The owner of the one block; released with it.
struct WorkGrid {
  std::unique_ptr<uint8_t[]> block;

  GridCells cells() { return GridCells(block.get(), grid_cells); }
  ConstGridCells cells() const { return ConstGridCells(block.get(), grid_cells); }
};

// A zero-filled grid, or nullopt when the memory cannot be had.
std::optional<WorkGrid> obtain_work_grid();

}  // namespace distpeel
