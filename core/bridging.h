#pragma once
// bridge_gaps (core/join_rule.h) on a bit plane of the skeleton: one sweep on one thread,
// or row bands on threads that give what the one sweep gives.
#include <cstdint>

#include "core/parallel.h"
#include "core/skeleton_bits.h"

namespace thinlab {

// How the image is cut: bands of band_rows rows (0: chosen from the image and the team,
// at least 6), each guessing the rows above it from a sweep of lead_rows rows above its
// first one (-1: chosen).
struct BridgeBands {
  int64_t band_rows = 0;
  int64_t lead_rows = -1;
};

// `bridged` (BitPlane::shaped_like `before`) gets `before` as one sweep of bridge_gaps
// over the whole plane (rows top to bottom, each left to right, in place) leaves it, on
// the team's threads. `before` is only read.
void bridge_gaps_on_plane(const BitPlane& before, BitPlane& bridged, ThreadTeam& team,
                          BridgeBands bands = {});

}  // namespace thinlab
