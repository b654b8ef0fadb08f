// Distance-coded peeling of a 4000 x 4000 line drawing (its dark ink), beside a memcpy of
// the same image in the same run: the ratio of the two is the figure to watch. On one
// thread, two, three and on all cores (the first steps pipeline their passes).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/drawing_bench_support.h"
#include "core/image.h"
#include "core/thinnings.h"

namespace {

using thinlab::Image;

constexpr int64_t side = bench_drawing::large_side;

const Image& drawing() { return bench_drawing::large_drawing_ink(); }

void baseline_memcpy(benchmark::State& state) {
  bench_drawing::time_memcpy(state, drawing());
}

// The argument is RunOptions::threads: 1 to 3, or 0 for all cores.
void peeling(benchmark::State& state) {
  const Image& mask = drawing();
  thinlab::RunOptions options;
  options.threads = static_cast<int>(state.range(0));
  int64_t kept = 0;
  for (auto _ : state) {
    const Image skeleton = thinlab::distance_coded_peeling(mask, options);
    kept = std::count(skeleton.row(0), skeleton.row(0) + side * side, 255);
    benchmark::DoNotOptimize(kept);
  }
  int64_t ink = std::count(mask.row(0), mask.row(0) + side * side, 255);
  state.counters["ink"] = static_cast<double>(ink) / (side * side);
  state.counters["kept"] = static_cast<double>(kept) / (side * side);
}

BENCHMARK(baseline_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(peeling)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
