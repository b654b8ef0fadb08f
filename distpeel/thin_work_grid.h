#pragma once
// The iterative distance-coded thinning of the work grid.
#include "distpeel/work_grid.h"

namespace distpeel {

enum class ThinningEnd {
  nothing_deleted,  // the last thinning pass deleted nothing
  grid_repeats,     // the grid came back to the object cells of an earlier step
};

struct ThinningOutcome {
  int steps;  // the number of the last step run, from 1
  ThinningEnd end;
};

// Thins the grid in place in steps of five passes (initialise, encoding, forward scan,
// backward scan, thinning), printing a progress line after every pass, until a thinning
// pass deletes nothing. A grid that falls into a cycle ends after the step that repeats
// an earlier state, with one more line saying so. The grid keeps the codes (0 to 4) of
// the last step.
ThinningOutcome thin_work_grid(GridCells grid);

}  // namespace distpeel
