// thin_work_grid on the sample's two-level grid and on the filled image (the most steps),
// and the distpeel pipeline in process on the headless screen, without the pauses after
// mode sets and without the key wait. Baseline: the plain window-at-a-time passes of the
// tests on the same grids; "windows" counts the windows of passes 2 to 5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/pipeline_support.h"
#include "distpeel/distpeel_program.h"
#include "distpeel/grid_image.h"
#include "distpeel/thin_work_grid.h"
#include "imageops/imageops.h"
#include "tests/work_grid_reference.h"

namespace {

using namespace distpeel;

constexpr int sample_level = 128;
constexpr double windows_per_step = 4.0 * (grid_cells - first_centre);

using Cells = std::vector<uint8_t>;

// The sample smoothed twice and made two-level at 128, as distpeel does; empty when the
// sample does not load.
Cells sample_grid() {
  imgdes image1, image2;
  initialize_image(image1);
  initialize_image(image2);
  if (loadfile((samples / "TEST.TIF").c_str(), FORMAT_TIFF, image1) != 0) return {};
  Lopass(image1, image2);
  Lopass(image2, image1);
  Binarize(sample_level, image1, image2);
  Cells grid(grid_cells, 0);
  grid_from_image(image2, GridCells(grid.data(), grid_cells));
  return grid;
}

// Level 0: every cell of rows 0 to 233 is object.
Cells filled_grid() {
  Cells grid(grid_cells, 0);
  std::fill_n(grid.begin(), 234 * grid_side, 1);
  return grid;
}

int plain_thinning(Cells& grid) {
  int steps = 1;
  while (work_grid_reference::reference_step(grid)) ++steps;
  return steps;
}

int fast_thinning(Cells& grid) {
  return thin_work_grid(GridCells(grid.data(), grid_cells)).steps;
}

void thin_grid(benchmark::State& state, Cells (*make)(), int (*thin)(Cells&)) {
  const Cells source = make();
  if (source.empty()) {
    state.SkipWithError("samples/TEST.TIF did not load");
    return;
  }
  Cells work;
  int steps = 0;
  {
    QuietStandardOutput quiet;
    for (auto _ : state) {
      work = source;
      steps = thin(work);
      benchmark::ClobberMemory();
    }
  }
  state.counters["steps"] = steps;
  state.counters["windows"] = benchmark::Counter(windows_per_step * steps * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void pipeline(benchmark::State& state) {
  DistpeelSources sources;
  sources.read_level = [] { return console::IntAnswer{console::Answer::number, sample_level}; };
  sources.end = EndOfRun::leave_screen;
  time_in_samples_folder(state, [&sources] { return run_distpeel(sources); });
}

BENCHMARK_CAPTURE(thin_grid, baseline_plain_sample, sample_grid, plain_thinning)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thin_grid, sample, sample_grid, fast_thinning)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thin_grid, baseline_plain_filled, filled_grid, plain_thinning)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thin_grid, filled, filled_grid, fast_thinning)->Unit(benchmark::kMillisecond);
BENCHMARK(pipeline)->Name("pipeline/distpeel")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  set_up_in_process_runs();
  return run_benchmarks(argc, argv);
}
