// Row bands: every row in exactly one band, the same bands for every thread count. The
// wavefront: an in-place 3 x 3 scan gives the raster scan's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/parallel.h"

namespace thinlab {
namespace {

using Bands = std::vector<std::pair<int64_t, int64_t>>;

Bands bands_of(int64_t rows, int threads, int64_t min_rows) {
  Bands bands;
  std::mutex guard;
  for_each_band(
      rows, threads,
      [&](int64_t first, int64_t end) {
        const std::lock_guard lock(guard);
        bands.emplace_back(first, end);
      },
      min_rows);
  std::sort(bands.begin(), bands.end());
  return bands;
}

TEST(RowBands, CoverEveryRowOnceAndDoNotDependOnTheThreads) {
  struct Case {
    int64_t rows;
    int64_t min_rows;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 4}, Case{255, 1}, Case{256, 1}, Case{257, 1},
                       Case{4000, 1}, Case{4000, 64}, Case{100'003, 8}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, min " << c.min_rows);
    const Bands one = bands_of(c.rows, 1, c.min_rows);
    ASSERT_EQ(static_cast<int64_t>(one.size()), band_count(c.rows, c.min_rows));
    int64_t next = 0;
    for (const auto& [first, end] : one) {
      EXPECT_EQ(first, next);
      EXPECT_GT(end, first);
      EXPECT_LE(end - first, band_height(c.rows, c.min_rows));
      EXPECT_GE(band_height(c.rows, c.min_rows), c.min_rows);
      next = end;
    }
    EXPECT_EQ(next, c.rows);
    EXPECT_EQ(bands_of(c.rows, 2, c.min_rows), one);
    EXPECT_EQ(bands_of(c.rows, 0, c.min_rows), one);
    EXPECT_EQ(bands_of(c.rows, 64, c.min_rows), one);
  }
}

TEST(RowBands, UseSeveralThreadsAndPassOnTheWorksException) {
  EXPECT_GE(thread_count(0), 1);
  EXPECT_EQ(thread_count(3), 3);
  std::atomic<int64_t> rows{0};
  for_each_band(1000, 4, [&](int64_t first, int64_t end) { rows += end - first; });
  EXPECT_EQ(rows.load(), 1000);
  EXPECT_THROW(for_each_band(1000, 4,
                             [](int64_t first, int64_t) {
                               if (first > 500) throw std::runtime_error("band failed");
                             }),
               std::runtime_error);
}

TEST(ThreadTeam, RunsTheWorkOnceAThreadAndWaitsForEveryRun) {
  for (const int threads : {1, 4}) {
    ThreadTeam team(threads);
    // Work that hands itself out, as such work must: items taken by whichever runs come.
    std::atomic<int> runs{0}, next{0}, done{0};
    team.on_every_thread([&] {
      ++runs;
      while (next++ < 1000) ++done;
    });
    EXPECT_EQ(runs.load(), team.size()) << threads << " threads";
    EXPECT_EQ(done.load(), 1000) << threads << " threads";
  }
}

// An in-place scan whose every centre becomes a mix of its nine cells: a read of any cell
// before or after the raster scan would read it changes the result, and so does a cell
// looked at twice or never. Cells lie in a block with a margin of one cell.
class MixingScan {
 public:
  MixingScan(int64_t width, int64_t height, unsigned seed)
      : width_(width), stride_(width + 2), cells_(static_cast<size_t>((width + 2) * (height + 2))) {
    std::mt19937 random(seed);
    for (uint32_t& cell : cells_) cell = random();
  }
  void scan(int64_t y, int64_t first, int64_t end) {
    for (int64_t x = first; x < end; ++x) {
      uint32_t* centre = &cells_[static_cast<size_t>((y + 1) * stride_ + x + 1)];
      uint32_t mix = 0;
      for (const int64_t dy : {-stride_, int64_t{0}, stride_})
        for (const int64_t dx : {-1, 0, 1}) mix = mix * 0x9E3779B1u + centre[dy + dx] + 1;
      *centre = mix;
    }
  }
  // Work on a row alone: every cell of row y mixed with the row's number.
  void stir(int64_t y) {
    for (int64_t x = 0; x < width_; ++x) {
      uint32_t& cell = cells_[static_cast<size_t>((y + 1) * stride_ + x + 1)];
      cell = (cell ^ static_cast<uint32_t>(y)) * 0x2545F491u + (cell >> 13);
    }
  }
  const std::vector<uint32_t>& cells() const { return cells_; }

 private:
  int64_t width_;
  int64_t stride_;
  std::vector<uint32_t> cells_;
};

TEST(Wavefront, GivesTheRasterScansResult) {
  const int64_t sizes[][2] = {{1, 1},    {300, 1},  {1, 300},   {5, 200},   {129, 33},
                              {128, 32}, {257, 97}, {700, 130}, {2000, 65}, {90, 400}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    MixingScan raster(width, height, 7);
    for (int64_t y = 0; y < height; ++y) raster.scan(y, 0, width);
    for (const int threads : {1, 2, 4, 0}) {
      MixingScan wave(width, height, 7);
      ThreadTeam team(threads);
      team.for_each_row_behind(
          height, width, [&](int64_t y, int64_t first, int64_t end) { wave.scan(y, first, end); });
      EXPECT_EQ(wave.cells(), raster.cells()) << threads << " threads";
    }
  }
}

// Scans overlapped: each reads what the one before left, as when they run one after
// another. A tile of a later scan let in before the scan before is done around it, or a
// cell of the scan before overwritten while a window of it still reads the cell, changes
// the mix. Two scans and five, on images of a few tiles and of many.
TEST(Wavefront, OverlappedScansGiveTheScansOneAfterAnother) {
  const int64_t sizes[][2] = {{1, 1}, {5, 200}, {257, 97}, {700, 130}, {2000, 65}, {600, 600}};
  for (const auto& [width, height] : sizes) {
    for (const int scans : {2, 5}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << scans << " scans");
      MixingScan raster(width, height, 11);
      for (int scan = 0; scan < scans; ++scan)
        for (int64_t y = 0; y < height; ++y) raster.scan(y, 0, width);
      for (const int threads : {1, 2, 4, 0}) {
        MixingScan wave(width, height, 11);
        ThreadTeam team(threads);
        team.for_each_tile_behind(scans, height, width, [&](int, const ThreadTeam::Tile& tile) {
          for (int64_t y = tile.first_row; y < tile.end_row; ++y)
            wave.scan(y, tile.piece_first(y), tile.piece_end(y));
        });
        EXPECT_EQ(wave.cells(), raster.cells()) << threads << " threads";
      }
    }
  }
}

// Pieces of one row that run at once are at least 64 columns apart, so that work that
// writes cells 64 a word never writes a word that another thread writes meanwhile. Every
// tile as it starts against the tiles then running, of all scans.
TEST(Wavefront, TilesRunningAtOnceMeetARowFarApart) {
  using Tile = ThreadTeam::Tile;
  const auto gap = [](const Tile& a, const Tile& b) {
    int64_t least = INT64_MAX;
    for (int64_t y = std::max(a.first_row, b.first_row); y < std::min(a.end_row, b.end_row); ++y)
      least = std::min(least, std::max(a.piece_first(y), b.piece_first(y)) -
                                  std::min(a.piece_end(y), b.piece_end(y)));
    return least;
  };
  const int64_t sizes[][2] = {{2000, 600}, {700, 1300}, {300, 300}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    MixingScan wave(width, height, 3);
    ThreadTeam team(0);
    std::mutex guard;
    std::vector<Tile> running;
    int64_t closest = INT64_MAX;
    team.for_each_tile_behind(5, height, width, [&](int, const Tile& tile) {
      {
        const std::lock_guard lock(guard);
        for (const Tile& other : running) closest = std::min(closest, gap(tile, other));
        running.push_back(tile);
      }
      for (int64_t y = tile.first_row; y < tile.end_row; ++y)
        wave.scan(y, tile.piece_first(y), tile.piece_end(y));
      const std::lock_guard lock(guard);
      running.erase(std::find_if(running.begin(), running.end(), [&](const Tile& other) {
        return other.first_row == tile.first_row && other.first == tile.first;
      }));
    });
    EXPECT_GE(closest, 64);
  }
}

// Rows stirred before overlapped scans and after them: a tile of the first scan that does
// not wait for `before` to be done with its block and the one below, or `after` at rows
// the last scan still reads, changes the mix. Blocks of `before` past the first and the
// last tiles of the last scan's rows take long, so a missed wait does not go unseen.
TEST(Wavefront, RowsBeforeAndAfterTheScansAreDoneAroundThem) {
  const int64_t sizes[][2] = {{1, 1}, {257, 97}, {700, 600}, {2000, 300}};
  for (const auto& [width, height] : sizes) {
    for (const int scans : {1, 3}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << scans << " scans");
      MixingScan plain(width, height, 5);
      for (int64_t y = 0; y < height; ++y) plain.stir(y);
      for (int scan = 0; scan < scans; ++scan)
        for (int64_t y = 0; y < height; ++y) plain.scan(y, 0, width);
      for (int64_t y = 0; y < height; ++y) plain.stir(y);
      for (const int threads : {1, 2, 4, 0}) {
        MixingScan wave(width, height, 5);
        ThreadTeam team(threads);
        const auto stir_rows = [&](int64_t first, int64_t end) {
          for (int64_t y = first; y < end; ++y) wave.stir(y);
        };
        team.for_each_tile_behind(
            scans, height, width,
            [&](int scan, const ThreadTeam::Tile& tile) {
              if (scan == scans - 1 && tile.chunk + 1 == tile.chunks && tile.first_row > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
              for (int64_t y = tile.first_row; y < tile.end_row; ++y)
                wave.scan(y, tile.piece_first(y), tile.piece_end(y));
            },
            [&](int64_t first, int64_t end) {
              if (first > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
              stir_rows(first, end);
            },
            stir_rows);
        EXPECT_EQ(wave.cells(), plain.cells()) << threads << " threads";
      }
    }
  }
}

TEST(Wavefront, StopsAtTheWorksException) {
  ThreadTeam team(4);
  EXPECT_THROW(team.for_each_row_behind(500, 1000,
                                        [](int64_t y, int64_t first, int64_t) {
                                          if (y == 300 && first < 500)
                                            throw std::runtime_error("row failed");
                                        }),
               std::runtime_error);
  EXPECT_THROW(team.for_each_tile_behind(3, 500, 1000,
                                         [](int scan, const ThreadTeam::Tile& tile) {
                                           if (scan == 1 && tile.first_row >= 200)
                                             throw std::runtime_error("scan failed");
                                         }),
               std::runtime_error);
  const auto rows_failing = [](int64_t first, int64_t) {
    if (first >= 200) throw std::runtime_error("rows failed");
  };
  const auto no_tile = [](int, const ThreadTeam::Tile&) {};
  EXPECT_THROW(team.for_each_tile_behind(2, 500, 1000, no_tile, rows_failing, nullptr),
               std::runtime_error);
  EXPECT_THROW(team.for_each_tile_behind(2, 500, 1000, no_tile, nullptr, rows_failing),
               std::runtime_error);
}

}  // namespace
}  // namespace thinlab
