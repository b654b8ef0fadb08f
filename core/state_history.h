#pragma once
// The object-cell sets that a grid held after each peeling step, to tell when the step
// loop has fallen into a cycle.
//
// Cells that are never centres (distpeel's row 0), or cells that one step deletes and
// the next step's encoding fills again, can bring the grid back to an earlier state,
// after which it cycles for ever. A state is the set of object cells: the first pass of a
// step reduces every code to its object flag, so equal sets make equal steps.
//
// Each state is known by a 64-bit hash. The last `recent_states` sets are also kept
// exactly (one bit a cell): a cycle of up to that many steps is caught at its first
// repeat. Older sets are kept only as hashes (a few bytes a step); a match with one of
// them is confirmed one period later against an exact copy, so a longer cycle is caught
// too, a period late, and the grid then holds the same codes as at the first repeat:
// equal object sets make equal steps from there on. With no recent states kept, exact
// sets are taken only when a hash matches, so the history costs one exact set at most.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace thinlab::distance_coding {

// An object-cell set, one bit a cell, 64 cells a word.
using StateBits = std::vector<uint64_t>;

// One bit for each of the eight bytes of `cells`, set where the byte is not 0: first a
// bit at the bottom of each byte, then the eight gathered into one byte by a multiply
// that lets no two of them meet.
constexpr uint64_t object_bits(uint64_t cells) {
  cells |= cells >> 4;
  cells |= cells >> 2;
  cells |= cells >> 1;
  cells &= 0x0101010101010101u;
  return (cells * 0x8040201008040201u) >> 56;
}

// The set of object cells (codes above 0 as stored, any non-zero byte) of a block.
void capture_state(std::span<const uint8_t> cells, StateBits& bits);
// A hash of a state, the same for equal sets.
uint64_t state_hash(const StateBits& bits);

class StateHistory {
 public:
  explicit StateHistory(int recent_states);

  // Records the state of `cells` after `step`; true when the same object cells were held
  // after an earlier step.
  bool repeats(std::span<const uint8_t> cells, int step);

  // The same for a state known by its hash, its exact set made by `capture` only when
  // needed.
  bool repeats(uint64_t hash, int step, const std::function<void(StateBits&)>& capture);

 private:
  struct State {
    uint64_t hash = 0;
    int step = 0;
    StateBits cells;
  };
  // A state whose hash matched a state no longer kept exactly, and the step by which it
  // must come back if the match was a true repeat.
  struct Watch {
    State state;
    int due_step;
  };

  int recent_states_;
  std::deque<State> recent_;
  std::unordered_map<uint64_t, int> older_;  // hash -> the last step that had it
  std::optional<Watch> watch_;
  StateBits spare_;  // the buffer of the last exact state dropped, for reuse
};

}  // namespace thinlab::distance_coding
