// Row bands on oneTBB: a task arena of the asked size and a parallel_for over whole bands.
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <vector>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace thinlab {
namespace {

// Enough bands that busy ones even out across 16 or more cores, few enough that a band's
// cost of scheduling stays small beside its rows.
constexpr int64_t bands_wanted = 256;

}  // namespace

int thread_count(int threads) {
  return threads > 0 ? threads : std::max(1, tbb::info::default_concurrency());
}

int64_t band_height(int64_t rows, int64_t min_rows) {
  return std::max({int64_t{1}, min_rows, (rows + bands_wanted - 1) / bands_wanted});
}

int64_t band_count(int64_t rows, int64_t min_rows) {
  if (rows <= 0) return 0;
  const int64_t height = band_height(rows, min_rows);
  return (rows + height - 1) / height;
}

struct ThreadTeam::Arena {
  explicit Arena(int threads) : arena(threads) {}
  tbb::task_arena arena;
  // Hands the same bands to the same threads call after call while the row count stays,
  // so that a band's rows are still in that core's cache.
  tbb::affinity_partitioner bands;
};

// Threads past the cores would only wait for a core (and make oneTBB warn).
ThreadTeam::ThreadTeam(int threads) : size_(std::min(thread_count(threads), thread_count(0))) {
  if (size_ > 1) arena_ = std::make_unique<Arena>(size_);
}

ThreadTeam::~ThreadTeam() = default;

void ThreadTeam::for_each_band(int64_t rows, const BandWork& work, int64_t min_rows) {
  const int64_t height = band_height(rows, min_rows);
  const int64_t bands = band_count(rows, min_rows);
  const auto run_bands = [&](int64_t first_band, int64_t end_band) {
    for (int64_t band = first_band; band < end_band; ++band)
      work(band * height, std::min(rows, (band + 1) * height));
  };
  if (!arena_ || bands <= 1) {
    run_bands(0, bands);
    return;
  }
  arena_->arena.execute([&] {
    // A range holds whole bands, so a band is never shared.
    tbb::parallel_for(
        tbb::blocked_range<int64_t>(0, bands, 1),
        [&](const tbb::blocked_range<int64_t>& range) { run_bands(range.begin(), range.end()); },
        arena_->bands);
  });
}

// The wavefront's tiles: slanted squares of `side` rows and about `side` columns, each
// row of a tile starting one column left of the row above it. A tile's row y then ends
// one column before the tile's row y - 1 does, so that row y - 1 is done through the end
// of row y's piece within the tile, and the next block of rows needs of the block above
// only the tile one to the right. Tile (block, chunk) so waits for its left neighbour and
// for (block - 1, chunk + 1): tile (block, chunk) is ready at step chunk + 2 block at the
// earliest, and the scan takes chunks + 2 blocks steps however many threads there are.
// The side is chosen for that to be a small part of the tiles' count over the threads
// (any tiling gives the raster scan's result).
void ThreadTeam::for_each_row_behind(int64_t rows, int64_t columns, const PieceWork& work) {
  const auto raster = [&] {
    for (int64_t y = 0; y < rows; ++y) work(y, 0, columns);
  };
  if (!arena_ || rows <= 1) return raster();
  // Tiles over steps, rows * columns / side^2 over columns / side + 2 rows / side, at
  // least twice the threads; but no tiles so small that handing them out costs much.
  const double steps_per_side = 1.0 / static_cast<double>(rows) +
                                2.0 / static_cast<double>(std::max<int64_t>(columns, 1));
  const auto wanted = static_cast<int64_t>(1.0 / (2.0 * size_ * steps_per_side));
  const int64_t side = std::clamp<int64_t>(wanted / 8 * 8, 32, 512);
  const int64_t tile_rows = side;
  const int64_t tile_columns = side;
  const int64_t blocks = (rows + tile_rows - 1) / tile_rows;
  const int64_t chunks = std::max<int64_t>(1, (columns + tile_columns - 1) / tile_columns);
  // Fewer than three tiles a row leave no two ready at once.
  if (chunks < 3) return raster();
  // Where row i of a block starts chunk c; chunk `chunks` is the row's end.
  const auto start = [&](int64_t chunk, int64_t i) {
    return chunk == 0 ? 0 : chunk == chunks ? columns : chunk * tile_columns - i;
  };
  struct Tile {
    int64_t block;
    int64_t chunk;
  };
  // By tile, the tiles it still waits for.
  std::vector<std::atomic<int>> waiting(static_cast<size_t>(blocks * chunks));
  for (int64_t block = 0; block < blocks; ++block)
    for (int64_t chunk = 0; chunk < chunks; ++chunk)
      waiting[static_cast<size_t>(block * chunks + chunk)] = (block > 0) + (chunk > 0);
  const auto run_tile = [&](const Tile& tile, tbb::feeder<Tile>& feeder) {
    const int64_t first_row = tile.block * tile_rows;
    for (int64_t y = first_row; y < std::min(rows, first_row + tile_rows); ++y)
      work(y, start(tile.chunk, y - first_row), start(tile.chunk + 1, y - first_row));
    const auto done_before = [&](int64_t block, int64_t chunk) {
      if (waiting[static_cast<size_t>(block * chunks + chunk)].fetch_sub(1) == 1)
        feeder.add(Tile{block, chunk});
    };
    if (tile.chunk + 1 < chunks) done_before(tile.block, tile.chunk + 1);
    if (tile.block + 1 < blocks) {
      if (tile.chunk > 0) done_before(tile.block + 1, tile.chunk - 1);
      if (tile.chunk == chunks - 1) done_before(tile.block + 1, tile.chunk);
    }
  };
  const Tile first_tile[] = {{0, 0}};
  arena_->arena.execute(
      [&] { tbb::parallel_for_each(std::begin(first_tile), std::end(first_tile), run_tile); });
}

void for_each_band(int64_t rows, int threads, const BandWork& work, int64_t min_rows) {
  ThreadTeam(threads).for_each_band(rows, work, min_rows);
}

}  // namespace thinlab
