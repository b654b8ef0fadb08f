// Row bands: every row in exactly one band, the same bands for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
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
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 4}, Case{255, 1}, Case{256, 1},
                       Case{257, 1}, Case{4000, 1}, Case{4000, 64}, Case{100'003, 8}}) {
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

}  // namespace
}  // namespace thinlab
