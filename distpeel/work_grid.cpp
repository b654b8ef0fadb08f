// Obtaining the work grid.
#include "distpeel/work_grid.h"

#include <new>

namespace distpeel {

std::optional<WorkGrid> obtain_work_grid() {
  try {
    // make_unique of an array value-initialises it: every cell starts as background.
    return WorkGrid{std::make_unique<uint8_t[]>(grid_cells)};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace distpeel
