// Row bands on oneTBB: a task arena of the asked size and a parallel_for over whole bands.
#include "core/parallel.h"

#include <algorithm>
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

void for_each_band(int64_t rows, int threads, const BandWork& work, int64_t min_rows) {
  const int64_t height = band_height(rows, min_rows);
  const int64_t bands = band_count(rows, min_rows);
  const auto run_bands = [&](int64_t first_band, int64_t end_band) {
    for (int64_t band = first_band; band < end_band; ++band)
      work(band * height, std::min(rows, (band + 1) * height));
  };
  const int count = thread_count(threads);
  if (count == 1 || bands <= 1) {
    run_bands(0, bands);
    return;
  }
  // Threads past the cores would only wait for a core (and make oneTBB warn).
  tbb::task_arena arena(std::min(count, thread_count(0)));
  arena.execute([&] {
    // The simple partitioner splits down to single bands, so a band is never shared.
    tbb::parallel_for(
        tbb::blocked_range<int64_t>(0, bands, 1),
        [&](const tbb::blocked_range<int64_t>& range) { run_bands(range.begin(), range.end()); },
        tbb::simple_partitioner());
  });
}

}  // namespace thinlab
