// Every scheme of the registry on the ink mask of a 4000 x 4000 line drawing with 1, 2 and
// all threads (the argument; 0 is all cores), beside a memcpy of the mask in the same run
// (the baseline of the ratios). Schemes that are not available yet are reported as skipped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/line_drawing.h"
#include "core/error.h"
#include "core/scheme.h"

namespace {

constexpr int64_t side = 4000;

// Dark strokes on light paper: the ink is the class below the middle gray.
const thinlab::Image& drawing_mask() {
  static const thinlab::Image mask =
      bench_drawing::dark_ink(bench_drawing::line_drawing(side, side));
  return mask;
}

void copy_mask(benchmark::State& state) {
  const thinlab::Image& mask = drawing_mask();
  std::vector<uint8_t> copy(static_cast<size_t>(mask.width() * mask.height()));
  for (auto _ : state) {
    std::memcpy(copy.data(), mask.view().data(), copy.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(copy.size()));
}

void thin_mask(benchmark::State& state, const thinlab::Scheme* scheme) {
  const thinlab::Image& mask = drawing_mask();
  thinlab::RunOptions options;
  options.threads = static_cast<int>(state.range(0));
  try {
    for (auto _ : state) {
      thinlab::Image skeleton = scheme->thin(mask, options);
      benchmark::DoNotOptimize(skeleton.view().data());
    }
  } catch (const thinlab::Error& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("memcpy", copy_mask)->Unit(benchmark::kMillisecond);
  for (const thinlab::Scheme& scheme : thinlab::schemes())
    benchmark::RegisterBenchmark(std::string(scheme.name).c_str(), thin_mask, &scheme)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
