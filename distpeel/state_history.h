#pragma once
// The object-cell sets that the grid held after each thinning step, to tell when the
// step loop has fallen into a cycle.
//
// Row 0 never changes, so figures that touch it can bring the grid back to an earlier
// state, after which it cycles for ever. A state is the set of object cells: the first
// pass of a step reduces every code to its object flag, so equal sets make equal steps.
//
// The last `recent_states` sets are kept exactly (8 KiB each, 4 MiB at most), with a hash
// for a cheap first comparison: a cycle of up to that many steps is caught at its first
// repeat. Older sets are kept only as hashes; a match with one of them is confirmed one
// period later against an exact copy, so a longer cycle is caught too, a period late.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

#include "distpeel/work_grid.h"

namespace distpeel {

class StateHistory {
 public:
  static constexpr int recent_states = 512;

  // Records the state after `step`; true when the same object cells were held after an
  // earlier step.
  bool repeats(ConstGridCells grid, int step);

 private:
  static constexpr int words = grid_cells / 64;
  struct State {
    uint64_t hash = 0;
    int step = 0;
    std::array<uint64_t, words> cells{};  // one bit an object cell
  };
  // A state whose hash matched a state no longer kept exactly, and the step by which it
  // must come back if the match was a true repeat.
  struct Watch {
    State state;
    int due_step;
  };

  static void capture(ConstGridCells grid, int step, State& state);

  std::deque<State> recent_;
  std::unordered_map<uint64_t, int> older_;  // hash -> the last step that had it
  std::optional<Watch> watch_;
};

}  // namespace distpeel
