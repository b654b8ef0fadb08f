#pragma once
// bridge_gaps (core/join_rule.h) on a bit plane of the skeleton: one sweep on one thread,
// or row bands on threads that give what the one sweep gives.
#include <cstdint>

#include "core/parallel.h"
#include "core/skeleton_bits.h"

namespace thinlab {

// How the image is cut: bands of band_rows rows (0: chosen from the image and the team),
// each swept from lead_rows rows above its first one (-1: chosen).
struct BridgeBands {
  int64_t band_rows = 0;
  int64_t lead_rows = -1;
};

// `bridged` (shaped like `before`, its image lines unset) gets `before` as one sweep of
// bridge_gaps over the whole plane (rows top to bottom, each left to right, in place)
// leaves it. On the team's threads, in the bands `bands` gives.
void bridge_gaps_on_plane(const BitPlane& before, BitPlane& bridged, ThreadTeam& team,
                          BridgeBands bands = {});

}  // namespace thinlab
