#pragma once
// The object-cell sets that a grid held after each peeling step, to tell when the step
// loop has fallen into a cycle.
//
// Cells that are never centres (distpeel's row 0), or cells that one step deletes and
// the next step's encoding fills again, can bring the grid back to an earlier state,
// after which it cycles for ever. A state is the set of object cells: the first pass of a
// step reduces every code to its object flag, so equal sets make equal steps.
//
// The last `recent_states` sets are kept exactly (one bit a cell), with a hash for a cheap
// first comparison: a cycle of up to that many steps is caught at its first repeat. Older
// sets are kept only as hashes (a few bytes a step); a match with one of them is
// confirmed one period later against an exact copy, so a longer cycle is caught too, a
// period late. The grid then holds the same codes as at the first repeat: equal object
// sets make equal steps from there on.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace thinlab::distance_coding {

class StateHistory {
 public:
  // For grids of `cell_count` cells, keeping `recent_states` (at least 1) sets exactly.
  StateHistory(int64_t cell_count, int recent_states);

  // Records the state after `step`; true when the same object cells were held after an
  // earlier step.
  bool repeats(std::span<const uint8_t> cells, int step);

 private:
  struct State {
    uint64_t hash = 0;
    int step = 0;
    std::vector<uint64_t> cells;  // one bit an object cell
  };
  // A state whose hash matched a state no longer kept exactly, and the step by which it
  // must come back if the match was a true repeat.
  struct Watch {
    State state;
    int due_step;
  };

  void capture(std::span<const uint8_t> cells, int step, State& state) const;

  int64_t cell_count_;
  int recent_states_;
  std::deque<State> recent_;
  std::unordered_map<uint64_t, int> older_;  // hash -> the last step that had it
  std::optional<Watch> watch_;
  std::vector<uint64_t> spare_;  // the buffer of the last state dropped, for reuse
};

}  // namespace thinlab::distance_coding
