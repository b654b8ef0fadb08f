#pragma once
// Distance-coded peeling with the width of the chunks that its steps leave out when
// nothing near them changed (128 columns in distance_coded_peeling) and the other sizes
// of its work. The result is the same for every width; tests use narrow ones to make the
// chunks' edges meet the figures often.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/scheme.h"

namespace thinlab {

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options, int64_t chunk_columns);

// How the steps are cut up; tests make every step of a small image run on a team of
// every thread they ask for. The result is the same for every layout.
struct PeelingLayout {
  int64_t chunk_columns = 128;
  // Steps that start from fewer cells in chunks changed by the step before stay on one
  // thread (the first step starts from every cell); 0: every step on the team.
  int64_t team_cells = int64_t{1} << 16;
  // The team has a thread for every this many of the image's columns, up to the threads
  // asked for.
  int64_t columns_per_thread = 384;
  // Where the stages of a step on a team end: passes 0 to 3 cut into runs, each stage's
  // end after it (ascending, the last 4); none: cut by the passes' costs on the step
  // before.
  std::vector<size_t> stage_ends;
};

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options,
                             const PeelingLayout& layout);

}  // namespace thinlab
