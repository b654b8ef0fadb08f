// Telling when the peeling steps have brought the grid back to an earlier state.
#include "core/state_history.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace thinlab::distance_coding {
namespace {

// One bit for each of the eight bytes of `cells`, set where the byte is not 0: first a
// bit at the bottom of each byte, then the eight gathered into one byte by a multiply
// that lets no two of them meet.
uint64_t object_bits(uint64_t cells) {
  cells |= cells >> 4;
  cells |= cells >> 2;
  cells |= cells >> 1;
  cells &= 0x0101010101010101u;
  return (cells * 0x8040201008040201u) >> 56;
}

}  // namespace

StateHistory::StateHistory(int64_t cell_count, int recent_states)
    : cell_count_(cell_count), recent_states_(std::max(recent_states, 1)) {}

void StateHistory::capture(std::span<const uint8_t> cells, int step, State& state) const {
  assert(static_cast<int64_t>(cells.size()) == cell_count_);
  const int64_t words = (cell_count_ + 63) / 64;
  state.cells.assign(static_cast<size_t>(words), 0);
  uint64_t hash = 0x9e3779b97f4a7c15u;
  const uint8_t* data = cells.data();
  for (int64_t word = 0; word < words; ++word) {
    const int64_t start = word * 64;
    uint64_t bits = 0;
    if (start + 64 <= cell_count_) {
      for (int byte = 0; byte < 8; ++byte) {
        uint64_t eight;
        std::memcpy(&eight, data + start + byte * 8, sizeof eight);
        bits |= object_bits(eight) << (byte * 8);
      }
    } else {
      for (int64_t cell = start; cell < cell_count_; ++cell) {
        bits |= uint64_t{data[cell] != 0} << (cell - start);
      }
    }
    state.cells[static_cast<size_t>(word)] = bits;
    hash = (hash ^ bits) * 0x100000001b3u;
    hash ^= hash >> 29;
  }
  state.hash = hash;
  state.step = step;
}

bool StateHistory::repeats(std::span<const uint8_t> cells, int step) {
  State current;
  current.cells = std::move(spare_);
  capture(cells, step, current);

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
