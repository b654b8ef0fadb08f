// Telling when the peeling steps have brought the grid back to an earlier state.
#include "core/state_history.h"

#include <algorithm>
#include <cstring>

namespace thinlab::distance_coding {

// The count rounds up to whole words: 130 cells take 3, the last holding two cells and 62 zero
// bits.
void capture_state(std::span<const uint8_t> cells, StateBits& bits) {
  const size_t count = cells.size();
  bits.assign((count + 63) / 64, 0);
  const uint8_t* data = cells.data();
  for (size_t word = 0; word < bits.size(); ++word) {
    const size_t start = word * 64;
    uint64_t set = 0;
    if (start + 64 <= count) {
      for (int byte = 0; byte < 8; ++byte) {
        uint64_t eight;
        std::memcpy(&eight, data + start + byte * 8, sizeof eight);
        // The multiply puts the lowest byte's cell at bit 7, the reverse of the tail loop's order;
        // each cell still has a fixed bit for a given cell count, which is all that comparing
        // states needs.
        set |= object_bits(eight) << (byte * 8);
      }
    } else {
      for (size_t cell = start; cell < count; ++cell)
        set |= uint64_t{data[cell] != 0} << (cell - start);
    }
    bits[word] = set;
  }
}

uint64_t state_hash(const StateBits& bits) {
  uint64_t hash = 0x9e3779b97f4a7c15u;
  for (uint64_t word : bits) {
    hash = (hash ^ word) * 0x100000001b3u;
    // Multiplying carries differences only upward; the shift brings them back to the low bits.
    hash ^= hash >> 29;
  }
  return hash;
}

StateHistory::StateHistory(int recent_states) : recent_states_(std::max(recent_states, 0)) {}

bool StateHistory::repeats(std::span<const uint8_t> cells, int step) {
  StateBits bits = std::move(spare_);
  capture_state(cells, bits);
  const uint64_t hash = state_hash(bits);
  return repeats(hash, step, [&bits](StateBits& exact) { exact = std::move(bits); });
}

bool StateHistory::repeats(uint64_t hash, int step,
                           const std::function<void(StateBits&)>& capture) {
  State current{hash, step, {}};
  bool captured = false;
  // Captures at most once per call, and only if some branch needs the cells.
  auto exact = [&]() -> const StateBits& {
    if (!captured) {
      current.cells = std::move(spare_);
      capture(current.cells);
      captured = true;
    }
    return current.cells;
  };

  for (const State& earlier : recent_) {
    if (earlier.hash == hash && earlier.cells == exact()) return true;
  }
  if (watch_) {
    if (watch_->state.hash == hash && watch_->state.cells == exact()) return true;
    // Not back when it had to be: the hash match was a coincidence.
    if (step >= watch_->due_step) watch_.reset();
  }
  if (!watch_) {
    if (auto older = older_.find(hash); older != older_.end()) {
      // Fills current.cells before the copy below; without it the watch would hold an empty set.
      exact();
      // A hash last seen at step 40 and again at step 100 suggests a period of 60, so the state is
      // due by step 160.
      watch_ = Watch{current, step + (step - older->second)};
    }
  }
  if (recent_states_ == 0) {
    // Stored after the lookup above, which would otherwise find this very step.
    older_[hash] = step;
    if (captured) spare_ = std::move(current.cells);
    return false;
  }
  // Runs before the eviction below refills spare_, and ensures that every entry of recent_ holds
  // its cells.
  exact();
  if (static_cast<int>(recent_.size()) == recent_states_) {
    // The oldest exact copy goes, its buffer kept for the next capture; only its hash
    // stays known.
    older_[recent_.front().hash] = recent_.front().step;
    spare_ = std::move(recent_.front().cells);
    recent_.pop_front();
  }
  recent_.push_back(std::move(current));
  return false;
}

}  // namespace thinlab::distance_coding
