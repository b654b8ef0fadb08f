// Row bands and the in-place scans' wavefront on oneTBB: a task arena of the asked size, a
// parallel_for over whole bands, and threads that take the wavefront's tiles as they come
// ready.
#include "core/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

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

  // Runs `work` once on each of the team's `threads` threads: the wavefront hands out
  // its tiles itself, each thread taking whichever tile comes ready.
  template <class Work>
  void on_every_thread(int threads, const Work& work) {
    arena.execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<int>(0, threads, 1),
          [&](const tbb::blocked_range<int>& range) {
            for (int thread = range.begin(); thread < range.end(); ++thread) work();
          },
          tbb::simple_partitioner());
    });
  }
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

// The runs are tasks of the thread library's shared pool rather than of the team's arena:
// handing work to threads already set up saves the tens of microseconds that setting up
// an arena for a new team takes, and the number of tasks bounds the threads all the same.
// The caller hands out one task, whose thread hands out the others: waking the sleeping
// threads then costs that thread the time rather than the caller, who starts at once.
void ThreadTeam::on_every_thread(const std::function<void()>& work) {
  if (!arena_) {
    work();
    return;
  }
  tbb::task_group group;
  group.run([&] {
    for (int run = 2; run < size_; ++run) group.run([&work] { work(); });
    work();
  });
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  group.wait();  // passes on a failure of the other runs
  if (failure) std::rethrow_exception(failure);
}

// The wavefront's tiles: slanted squares of `side` rows and `side` columns, each row of a
// tile starting one column left of the row above it. A tile's row y then ends one column
// before the tile's row y - 1 does, so that row y - 1 is done through the end of row y's
// piece within the tile, and the next block of rows needs of the block above only the tile
// one to the right. Tile (block, chunk) so waits for its left neighbour and for
// (block - 1, chunk + 1); with equal tiles it is ready at step chunk + 2 block at the
// earliest, and the scan takes chunks + 2 blocks steps however many threads there are.
//
// A thread runs the next tile of the block it ran last when that is ready, which keeps
// the block's rows in its cache; else it takes any ready tile, the highest block first.
// A thread holds no more than the tile it runs, so one that the system stops between
// tiles (on a busy machine, for milliseconds) holds up nothing, and a waiting thread
// first looks for other work.
namespace {

// The side: tiles small enough that the chunks + 2 blocks steps of the slope stay a small
// part of the tiles over the threads, large enough that a tile's work outweighs handing
// it out and its cache lines. Any side gives the raster scan's result.
//
// Overlapped scans pay the slope's steps once for all of them, so their tiles may be
// larger, which costs less a pixel; two scans still keep the one scan's side, as they
// run a part of their time, at the start and the end, with only one scan's tiles ready.
// Fewer tiles than threads over the steps pay: a tile costs more a pixel the smaller it
// is (its rows' pieces are short), and work on rows before and after the scans keeps
// the threads that the slope leaves idle busy.
int64_t tile_side(int64_t rows, int64_t columns, int threads, int scans) {
  constexpr double slack = 0.75;  // tiles per thread over the steps of the slope
  const double most = std::max(1.0, scans / 2.0) * static_cast<double>(rows) *
                      static_cast<double>(columns) /
                      (slack * threads * static_cast<double>(columns + 2 * rows));
  return std::clamp<int64_t>(static_cast<int64_t>(most) / 16 * 16, 64, 256);
}

// A block's tiles handed out and done, a cache line to itself.
struct alignas(64) BlockTiles {
  std::atomic<int> taken{0};
  std::atomic<int> done{0};
};

// A count of tiles done over the whole scan, for threads that found no ready tile to
// wait on.
class Progress {
 public:
  int now() const { return count_.load(std::memory_order_acquire); }

  void advance() {
    count_.fetch_add(1);
    if (sleepers_.load() > 0) count_.notify_all();
  }

  // Waits until the count moves on from `seen`. A short spin covers the common wait of
  // part of a tile. Past it the thread yields its core to any other thread that wants it
  // and looks again; only a long wait puts it to sleep in the kernel, as waking takes
  // tens of microseconds.
  void wait_past(int seen) {
    for (int spin = 0; spin < 1000; ++spin) {
      if (now() != seen) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      if (now() != seen) return;
      std::this_thread::yield();
    }
    // A thread about to sleep says so first and looks once more: it sees the advance, or
    // the advance sees it (all in one order).
    sleepers_.fetch_add(1);
    if (count_.load() == seen) count_.wait(seen);
    sleepers_.fetch_sub(1);
  }

 private:
  alignas(64) std::atomic<int> count_{0};
  std::atomic<int> sleepers_{0};
};

}  // namespace

ThreadTeam::Tiling ThreadTeam::tiling(int64_t rows, int64_t columns, int scans) const {
  if (!arena_ || rows <= 1) return {0, 0, 1};
  const int64_t side = tile_side(rows, columns, size_, scans);
  const int64_t blocks = (rows + side - 1) / side;
  const int64_t chunks = std::max<int64_t>(1, (columns + side - 1) / side);
  // Fewer than three tiles a row leave no two ready at once.
  if (chunks < 3 || blocks < 2) return {0, 0, 1};
  return {side, blocks, chunks};
}

int64_t ThreadTeam::tiles_across(int64_t rows, int64_t columns, int scans) const {
  return tiling(rows, columns, scans).chunks;
}

void ThreadTeam::for_each_tile_behind(int64_t rows, int64_t columns, const TileWork& work) {
  for_each_tile_behind(1, rows, columns, [&](int, const Tile& tile) { work(tile); });
}

// Scans overlapped: each scan's blocks are blocks of their own, and a tile of scan s + 1
// waits also for scan s's tile one block down and one chunk right. The scans so follow
// each other about three tiles apart down the image, the one slope's steps paid once, and
// a scan comes to rows that the scan before left a moment ago, often still in a cache.
void ThreadTeam::for_each_tile_behind(int scans, int64_t rows, int64_t columns,
                                      const ScanTileWork& work) {
  for_each_tile_behind(scans, rows, columns, work, nullptr, nullptr);
}

// Rows before and after: blocks of `before` are handed out in order to threads that find
// no ready tile, and scan 0 takes a block's first tile only once `before` is done with the
// block and the next (its tiles read one row below their block, and the blocks above are
// done by then, as their tiles ran before). `after` takes the blocks in order, each once
// the last scan's tiles of it and of the next, the only ones that read its rows, are done.
void ThreadTeam::for_each_tile_behind(int scans, int64_t rows, int64_t columns,
                                      const ScanTileWork& work, const RowsWork& before,
                                      const RowsWork& after) {
  if (rows <= 0 || scans <= 0) return;
  // Plain names, not a structured binding: the lambdas below use them, which clang 14
  // does not allow of bindings.
  const Tiling tiling_now = tiling(rows, columns, scans);
  const int64_t side = tiling_now.side, blocks = tiling_now.blocks, chunks = tiling_now.chunks;
  if (blocks == 0) {
    if (before) before(0, rows);
    for (int scan = 0; scan < scans; ++scan)
      work(scan, Tile{0, rows, 0, columns, columns, true, true, 0, 1});
    if (after) after(0, rows);
    return;
  }
  std::vector<BlockTiles> tiles(static_cast<size_t>(scans * blocks));
  // By scan, the first block with a tile left to hand out, and the first scan with one.
  struct alignas(64) FirstOpen {
    std::atomic<int64_t> block{0};
  };
  std::vector<FirstOpen> first_open(static_cast<size_t>(scans));
  std::atomic<int> first_scan{0};
  // The next block of rows to hand to `before` and to `after` (none left without them),
  // and the blocks `before` is done with.
  std::atomic<int64_t> next_before{before ? 0 : blocks};
  std::atomic<int64_t> next_after{after ? 0 : blocks};
  std::vector<std::atomic<bool>> before_done(static_cast<size_t>(blocks));
  for (std::atomic<bool>& done : before_done) done.store(!before, std::memory_order_relaxed);
  Progress progress;
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  const auto block_tiles = [&](int scan, int64_t block) -> BlockTiles& {
    return tiles[static_cast<size_t>(scan * blocks + block)];
  };
  // Takes the block's next tile if it is ready: the block's tiles before it done, the
  // block above done through the next tile to the right (or through its last), and the
  // scan before done through the next tile to the right of the block below (or of the
  // last block).
  const auto take = [&](int scan, int64_t block) {
    BlockTiles& own = block_tiles(scan, block);
    int chunk = own.taken.load(std::memory_order_acquire);
    if (chunk == chunks || own.done.load(std::memory_order_acquire) != chunk) return -1;
    const int needed = static_cast<int>(std::min<int64_t>(chunk + 2, chunks));
    if (block > 0 && block_tiles(scan, block - 1).done.load(std::memory_order_acquire) < needed)
      return -1;
    if (scan > 0 && block_tiles(scan - 1, std::min(block + 1, blocks - 1))
                            .done.load(std::memory_order_acquire) < needed)
      return -1;
    if (scan == 0 && chunk == 0 &&
        !(before_done[static_cast<size_t>(block)].load(std::memory_order_acquire) &&
          before_done[static_cast<size_t>(std::min(block + 1, blocks - 1))].load(
              std::memory_order_acquire)))
      return -1;
    return own.taken.compare_exchange_strong(chunk, chunk + 1) ? chunk : -1;
  };
  // The first block of the scan with a tile left, blocks before it moved past.
  const auto open_block = [&](int scan) {
    std::atomic<int64_t>& first = first_open[static_cast<size_t>(scan)].block;
    int64_t open = first.load();
    while (open < blocks && block_tiles(scan, open).taken.load() == chunks)
      if (first.compare_exchange_weak(open, open + 1)) ++open;
    return open;
  };
  const auto block_rows = [&](int64_t block) {
    return std::pair{block * side, std::min(rows, (block + 1) * side)};
  };
  // Runs a block of `after` if one is ready, else one of `before` if any is left; returns
  // whether it ran one.
  const auto run_rows = [&] {
    int64_t next = next_after.load();
    while (next < blocks) {
      const auto last_done = [&](int64_t block) {
        return block_tiles(scans - 1, std::min(block, blocks - 1))
                   .done.load(std::memory_order_acquire) == chunks;
      };
      if (!last_done(next) || !last_done(next + 1)) break;
      if (next_after.compare_exchange_weak(next, next + 1)) {
        const auto [first_row, end_row] = block_rows(next);
        after(first_row, end_row);
        return true;
      }
    }
    if (next_before.load() < blocks) {
      const int64_t block = next_before.fetch_add(1);
      if (block < blocks) {
        const auto [first_row, end_row] = block_rows(block);
        before(first_row, end_row);
        before_done[static_cast<size_t>(block)].store(true, std::memory_order_release);
        return true;
      }
    }
    return false;
  };
  const auto run_tiles = [&] {
    try {
      int scan = -1;
      int64_t block = -1;
      int chunk = -1;
      while (!failed) {
        const int seen = progress.now();
        if (block >= 0) chunk = take(scan, block);
        if (chunk < 0) {
          // Any ready tile, the latest scan first, so that the scans keep close and
          // find the rows still in a cache; in each scan from the first block with
          // tiles left down to the first block not started and not ready: none below
          // that can be ready.
          int first = first_scan.load();
          while (first < scans && open_block(first) == blocks)
            if (first_scan.compare_exchange_weak(first, first + 1)) ++first;
          for (scan = scans - 1; scan >= first; --scan) {
            for (block = open_block(scan); block < blocks; ++block) {
              chunk = take(scan, block);
              if (chunk >= 0 || block_tiles(scan, block).taken.load() == 0) break;
            }
            if (chunk >= 0) break;
          }
          if (chunk < 0) {
            block = -1;
            if (run_rows()) {
              progress.advance();
              continue;
            }
            if (first == scans && next_before.load() >= blocks && next_after.load() >= blocks)
              return;
            progress.wait_past(seen);
            continue;
          }
        }
        const int64_t first_row = block * side;
        work(scan, Tile{first_row, std::min(rows, first_row + side), chunk * side,
                        std::min(columns, (chunk + 1) * side), columns, chunk == 0,
                        chunk + 1 == chunks, chunk, chunks});
        block_tiles(scan, block).done.store(chunk + 1, std::memory_order_release);
        progress.advance();
      }
    } catch (...) {
      // The first failure is kept; every waiting thread is woken to see the flag.
      if (!failed.exchange(true)) failure = std::current_exception();
      progress.advance();
    }
  };
  arena_->on_every_thread(size_, run_tiles);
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
