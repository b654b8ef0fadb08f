#pragma once
// The five passes of one thinning step over the work grid, and get_max.
//
// Passes 2 to 5 visit the windows whose top-left cell runs 0, 1, ... 65,278 in increasing
// linear order, so the centres are cells 257 to 65,535: row 0 and cell (0, 1) are never
// centres. Each pass writes its result straight into the grid: a window sees the
// results of this pass for every cell before its centre and the previous pass's codes for
// the rest. A row's last cell and the next row's first are neighbours, and neighbours
// past the last cell read as 0. The rules and the sweeps are those of
// core/distance_coding_passes.h; this grid is one block of 256-cell rows without a border.
#include <span>

#include "distpeel/work_grid.h"

namespace distpeel {

constexpr int32_t first_centre = grid_side + 1;

// Pass 1: every cell becomes 1 when its code is above 0, else 0.
void initialise_pass(GridCells grid);
// Pass 2: end cells and isolated cells go, enclosed background cells are filled, and
// every object cell is coded 4 (all eight neighbours object) or 1.
void encoding_pass(GridCells grid);
// Pass 3: an object cell rises to one less than the highest of NW, W, SW and S.
void forward_scan(GridCells grid);
// Pass 4: an object cell rises to one less than the highest of N, NE, E and SE.
void backward_scan(GridCells grid);
// Pass 5: deletes the cells that the thinning table marks; true when any cell went.
bool thinning_pass(GridCells grid);

// The largest of five values, the first one kept on ties.
int get_max(std::span<const int, 5> maximum);

}  // namespace distpeel
