#pragma once
// Copying between a standard image and the work grid: cell (x, y) is pixel (x, y), for
// the 244 rows of the image's buffer; grid rows 244 to 255 have no pixel behind them.
#include "distpeel/work_grid.h"
#include "imageops/imgdes.h"

namespace distpeel {

constexpr int image_buffer_rows = 244;

// Rows 0 to 243 of `img` into the grid: 0 stays background (0), any other level becomes
// an object cell (1). The cells are written in increasing linear order.
void grid_from_image(const imgdes& img, GridCells grid);

// Rows 0 to 243 of the grid into `img` by the lowest bit of each code: odd codes give 255,
// even ones 0, so an object cell left with code 2 or 4 comes out black.
void grid_to_image(ConstGridCells grid, const imgdes& img);

}  // namespace distpeel
