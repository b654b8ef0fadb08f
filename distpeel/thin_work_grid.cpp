// The step loop of the thinning: five passes a step, a progress line after each.
#include "distpeel/thin_work_grid.h"

#include "distpeel/state_history.h"
#include "distpeel/thinning_passes.h"
#include "platform/console.h"

namespace distpeel {

ThinningOutcome thin_work_grid(GridCells grid) {
  StateHistory history;
  for (int l = 1;; ++l) {
    initialise_pass(grid);
    console::printf("\n initalize \n");
    encoding_pass(grid);
    console::printf("\n ****   encoding   **** \n");
    forward_scan(grid);
    console::printf(" \n**** forward scan  **** \n");
    backward_scan(grid);
    console::printf("\n  ****  backward scan  **** \n ");
    const bool stop_flag = thinning_pass(grid);
    console::printf(" \n *****   thinning step : %d   **** \n", l);
    if (!stop_flag) return {l, ThinningEnd::nothing_deleted};
    // Without this the loop would never end on a grid that cycles.
    if (history.repeats(grid, l)) {
      console::printf(" \n thinning stopped at step %d: the grid repeats itself \n", l);
      return {l, ThinningEnd::grid_repeats};
    }
  }
}

}  // namespace distpeel
