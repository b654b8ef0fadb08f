// Telling when the thinning steps have brought the grid back to an earlier state.
#include "distpeel/state_history.h"

#include <cstring>

namespace distpeel {

void StateHistory::capture(ConstGridCells grid, int step, State& state) {
  uint64_t hash = 0x9e3779b97f4a7c15u;
  for (int word = 0; word < words; ++word) {
    uint64_t bits = 0;
    for (int byte = 0; byte < 8; ++byte) {
      uint64_t cells;
      std::memcpy(&cells, grid.data() + word * 64 + byte * 8, sizeof cells);
      // One bit a non-zero byte at the bottom of each byte, then the eight gathered into
      // one byte by a multiply that lets no two of them meet.
      cells |= cells >> 4;
      cells |= cells >> 2;
      cells |= cells >> 1;
      cells &= 0x0101010101010101u;
      bits |= ((cells * 0x8040201008040201u) >> 56) << (byte * 8);
    }
    state.cells[word] = bits;
    hash = (hash ^ bits) * 0x100000001b3u;
    hash ^= hash >> 29;
  }
  state.hash = hash;
  state.step = step;
}

bool StateHistory::repeats(ConstGridCells grid, int step) {
  State current;
  capture(grid, step, current);

  for (const State& earlier : recent_) {
    if (earlier.hash == current.hash && earlier.cells == current.cells) return true;
  }
  if (watch_) {
    if (watch_->state.hash == current.hash && watch_->state.cells == current.cells) return true;
    // Not back when it had to be: the hash match was a coincidence.
    if (step >= watch_->due_step) watch_.reset();
  }
  if (!watch_) {
    if (auto older = older_.find(current.hash); older != older_.end()) {
      watch_ = Watch{current, step + (step - older->second)};
    }
  }
  if (recent_.size() == recent_states) {
    // The oldest exact copy goes; only its hash stays known.
    older_[recent_.front().hash] = recent_.front().step;
    recent_.pop_front();
  }
  recent_.push_back(current);
  return false;
}

}  // namespace distpeel
