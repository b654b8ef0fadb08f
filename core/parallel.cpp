// Row bands on oneTBB: a task arena of the asked size and a parallel_for over whole bands.
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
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

// The wavefront's tiles: slanted squares of `side` rows and `side` columns, each row of a
// tile starting one column left of the row above it. A tile's row y then ends one column
// before the tile's row y - 1 does, so that row y - 1 is done through the end of row y's
// piece within the tile, and the next block of rows needs of the block above only the tile
// one to the right. Tile (block, chunk) so waits for its left neighbour and for
// (block - 1, chunk + 1); with equal tiles it is ready at step chunk + 2 block at the
// earliest, and the scan takes chunks + 2 blocks steps however many threads there are.
//
// Each thread takes the next block of rows still free and runs its tiles left to right,
// waiting before each for the block above to be that far on. Blocks are taken in order,
// so the block any thread waits for is held by a thread that is running it: the scan
// always moves on, whether the arena's threads all come or only the calling one does.
namespace {

// The side: tiles small enough that the chunks + 2 blocks steps of the slope stay a small
// part of the tiles over the threads, large enough that a tile's work outweighs a wait
// for the block above and its cache lines. Any side gives the raster scan's result.
int64_t tile_side(int64_t rows, int64_t columns, int threads) {
  constexpr double slack = 1.2;  // tiles per thread over the steps of the slope
  const double most = static_cast<double>(rows) * static_cast<double>(columns) /
                      (slack * threads * static_cast<double>(columns + 2 * rows));
  return std::clamp<int64_t>(static_cast<int64_t>(most) / 16 * 16, 64, 256);
}

// A block's count of tiles done, a cache line to itself: the thread of the block below
// reads it while this block's thread writes it, and no other thread touches it.
class BlockProgress {
 public:
  int tiles() const { return tiles_.load(std::memory_order_acquire); }

  // Raises the count to `tiles` (never lowers it) and wakes the thread waiting for it.
  void raise_to(int tiles) {
    int now = tiles_.load(std::memory_order_relaxed);
    while (now < tiles && !tiles_.compare_exchange_weak(now, tiles)) {
    }
    // A thread about to sleep says so first, and looks at the count once more after
    // that: it sees this raise, or this sees its flag (all three operations in one order).
    if (sleeping_.load()) tiles_.notify_all();
  }

  // Waits until the count reaches `tiles`. A short spin covers the common wait of part of
  // a tile. Past it the thread yields its core to any other thread that wants it (as one
  // of the scan's own threads that another program pushed off its core may) and looks
  // again; only a wait of milliseconds, a thread of the scan stopped for longer, puts it
  // to sleep in the kernel, as waking takes tens of microseconds, which every thread
  // below it in the scan would wait for in turn.
  void wait_for(int tiles) {
    for (int spin = 0; spin < 1000; ++spin) {
      if (this->tiles() >= tiles) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
      if (this->tiles() >= tiles) return;
      std::this_thread::yield();
    }
    sleeping_.store(true);
    for (int now = tiles_.load(); now < tiles; now = tiles_.load()) tiles_.wait(now);
    sleeping_.store(false);
  }

 private:
  alignas(64) std::atomic<int> tiles_{0};
  std::atomic<bool> sleeping_{false};
};

}  // namespace

ThreadTeam::Tiling ThreadTeam::tiling(int64_t rows, int64_t columns) const {
  if (!arena_ || rows <= 1) return {0, 0, 1};
  const int64_t side = tile_side(rows, columns, size_);
  const int64_t blocks = (rows + side - 1) / side;
  const int64_t chunks = std::max<int64_t>(1, (columns + side - 1) / side);
  // Fewer than three tiles a row leave no two ready at once.
  if (chunks < 3 || blocks < 2) return {0, 0, 1};
  return {side, blocks, chunks};
}

int64_t ThreadTeam::tiles_across(int64_t rows, int64_t columns) const {
  return tiling(rows, columns).chunks;
}

void ThreadTeam::for_each_tile_behind(int64_t rows, int64_t columns, const TileWork& work) {
  if (rows <= 0) return;
  const auto [side, blocks, chunks] = tiling(rows, columns);
  if (blocks == 0) return work(Tile{0, rows, 0, columns, columns, true, true, 0, 1});
  std::vector<BlockProgress> progress(static_cast<size_t>(blocks));
  std::atomic<int64_t> next_block{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  const auto run_blocks = [&] {
    try {
      for (int64_t block = next_block++; block < blocks && !failed; block = next_block++) {
        BlockProgress& done = progress[static_cast<size_t>(block)];
        for (int64_t chunk = 0; chunk < chunks; ++chunk) {
          if (block > 0)
            progress[static_cast<size_t>(block - 1)].wait_for(
                static_cast<int>(std::min(chunk + 2, chunks)));
          if (failed) return;
          const int64_t first_row = block * side;
          work(Tile{first_row, std::min(rows, first_row + side), chunk * side,
                    std::min(columns, (chunk + 1) * side), columns, chunk == 0,
                    chunk + 1 == chunks, chunk, chunks});
          done.raise_to(static_cast<int>(chunk + 1));
        }
      }
    } catch (...) {
      // The first failure is kept; every waiting thread is let go to see the flag.
      if (!failed.exchange(true)) failure = std::current_exception();
      for (BlockProgress& block : progress) block.raise_to(static_cast<int>(chunks));
    }
  };
  arena_->arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(0, size_, 1),
                      [&](const tbb::blocked_range<int>& range) {
                        for (int thread = range.begin(); thread < range.end(); ++thread) run_blocks();
                      },
                      tbb::simple_partitioner());
  });
  if (failure) std::rethrow_exception(failure);
}

void ThreadTeam::for_each_row_behind(int64_t rows, int64_t columns, const PieceWork& work) {
  for_each_tile_behind(rows, columns, [&](const Tile& tile) {
    for (int64_t y = tile.first_row; y < tile.end_row; ++y)
      work(y, tile.piece_first(y), tile.piece_end(y));
  });
}

void for_each_band(int64_t rows, int threads, const BandWork& work, int64_t min_rows) {
  ThreadTeam(threads).for_each_band(rows, work, min_rows);
}

}  // namespace thinlab
