// Distance-coded peeling of any-size ink masks: distpeel's steps on a grid of the image's
// size with a background border.
//
// Each step runs the passes of core/distance_coding_passes.h in distpeel's order until a
// thinning pass deletes nothing, or the object cells repeat an earlier step's. The border
// of one background cell makes every image cell a centre with all its neighbours in the
// grid, and keeps a row's last cell from seeing the next row's first. The grid and the
// chunks that a step leaves out are in core/peeling_grid.h.
#include "core/distance_coded.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/parallel.h"
#include "core/peeling_grid.h"
#include "core/state_history.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

using peeling::PeelingGrid;
namespace coding = distance_coding;

constexpr int64_t default_chunk_columns = PeelingLayout{}.chunk_columns;
// Images smaller than this are copied in and out on one thread.
constexpr int64_t copied_on_threads = int64_t{1} << 18;

}  // namespace

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options) {
  return distance_coded_peeling(ink, options, PeelingLayout{});
}

namespace {

// The threads that the call works on: those of the caller's team when it gives one.
int call_threads(const RunOptions& options) {
  return options.team ? options.team->size() : thread_count(options.threads);
}

// Steps the grid until nothing changes or its cells repeat; returns the skeleton, made in
// the grid's own block.
Image peel(PeelingGrid& grid, int threads, const PeelingLayout& layout, const RunOptions& options) {
  const auto initial = static_cast<double>(grid.initial_objects());
  double reported = 0;
  // Hashes only: a cycle is confirmed a period after its first repeat, against one exact
  // copy taken when a hash matches, so the history's memory stays within the grid's.
  coding::StateHistory history(0);
  const int64_t team_cells = std::max<int64_t>(layout.team_cells, 0);
  const int useful = grid.cells() >= team_cells
                         ? grid.useful_threads(call_threads(options),
                                               std::max<int64_t>(layout.columns_per_thread, 1))
                         : 1;
  // The caller's team where it keeps one (the pipeline takes no more of its threads than
  // it has stages), else one of the useful threads; none where one thread is all.
  std::optional<ThreadTeam> own_team;
  ThreadTeam* const team = useful <= 1    ? nullptr
                           : options.team ? options.team
                                          : &own_team.emplace(useful);
  grid.fix_stage_ends(layout.stage_ends);
  const auto capture = [&grid](coding::StateBits& bits) { grid.capture(bits); };
  for (int step = 1;; ++step) {
    // Threads pay only for steps with much to sweep: the first steps of a large image.
    ThreadTeam* const step_team = grid.unsettled_cells() >= team_cells ? team : nullptr;
    if (!grid.step(step_team) || history.repeats(grid.hash(), step, capture)) break;
    // The share of the ink peeled so far: how far the work has come is not known ahead.
    if (options.progress && initial > 0) {
      reported = std::max(reported, 1.0 - static_cast<double>(grid.objects()) / initial);
      options.progress(reported);
    }
  }
  if (options.progress) options.progress(1.0);
  return grid.take_skeleton(threads);
}

// Bands of rows for the copies in and out, on up to this many threads.
int copy_threads(ConstImageView ink, const RunOptions& options) {
  return ink.pixel_count() >= copied_on_threads ? call_threads(options) : 1;
}

}  // namespace

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options, int64_t chunk_columns) {
  PeelingLayout layout;
  layout.chunk_columns = chunk_columns;
  return distance_coded_peeling(ink, options, layout);
}

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options,
                             const PeelingLayout& layout) {
  if (ink.empty()) return Image(ink.width(), ink.height());
  const int threads = copy_threads(ink, options);
  PeelingGrid grid(ink, std::max<int64_t>(layout.chunk_columns, 1), threads);
  return peel(grid, threads, layout, options);
}

Image distance_coded_peeling_in_place(Image&& ink, const RunOptions& options) {
  if (ink.empty()) return Image(ink.width(), ink.height());
  const int threads = copy_threads(ink, options);
  PeelingGrid grid(ink, default_chunk_columns, threads);
  // The grid holds the mask in its cells: the mask's memory goes back before the steps.
  ink = Image();
  return peel(grid, threads, PeelingLayout{}, options);
}

}  // namespace thinlab
