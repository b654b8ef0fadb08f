// Copying between a standard image and the work grid.
#include "distpeel/grid_image.h"

namespace distpeel {

void grid_from_image(const imgdes& img, GridCells grid) {
  for (int y = 0; y < image_buffer_rows; ++y) {
    for (int x = 0; x < grid_side; ++x) {
      const int gray = getpixelgray(img, x, y);
      // A position off the buffer reads as -1, which is no pixel and no object.
      grid[y * grid_side + x] = gray > 0 ? 1 : 0;
    }
  }
}

void grid_to_image(ConstGridCells grid, const imgdes& img) {
  for (int y = 0; y < image_buffer_rows; ++y) {
    for (int x = 0; x < grid_side; ++x) {
      setpixelgray(img, x, y, (grid[y * grid_side + x] & 1) != 0 ? 255 : 0);
    }
  }
}

}  // namespace distpeel
