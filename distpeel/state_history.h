#pragma once
// The work grid's repeat guard: the last 512 states after a thinning step kept exactly
// (8 KiB each, 4 MiB at most), older ones as hashes.
#include "core/state_history.h"
#include "distpeel/work_grid.h"

namespace distpeel {

class StateHistory : public thinlab::distance_coding::StateHistory {
 public:
  static constexpr int recent_states = 512;

  StateHistory() : thinlab::distance_coding::StateHistory(recent_states) {}
};

}  // namespace distpeel
