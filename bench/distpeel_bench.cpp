// thin_work_grid on the sample's two-level grid and on the filled image (the most steps),
// and the distpeel pipeline in process on the headless screen, without the pauses after
// mode sets and without the key wait. Baseline: the plain window-at-a-time passes of the
// tests on the same grids; "windows" counts the windows of passes 2 to 5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "distpeel/distpeel_program.h"
#include "distpeel/grid_image.h"
#include "distpeel/thin_work_grid.h"
#include "imageops/imageops.h"
#include "platform/screen.h"
#include "tests/work_grid_reference.h"

namespace {

using namespace distpeel;

const std::filesystem::path samples = std::filesystem::path(THINLAB_SOURCE_DIR) / "samples";
constexpr int sample_level = 128;
constexpr double windows_per_step = 4.0 * (grid_cells - first_centre);

// The progress lines also go to standard output; they go to /dev/null while timed.
class QuietStandardOutput {
 public:
  QuietStandardOutput() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStandardOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  int saved_;
};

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
  if (!std::filesystem::exists(samples / "TEST.TIF")) {
    state.SkipWithError("samples/TEST.TIF is missing");
    return;
  }
  DistpeelSources sources;
  sources.read_level = [] { return console::IntAnswer{console::Answer::number, sample_level}; };
  sources.end = EndOfRun::leave_screen;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(samples);
  {
    QuietStandardOutput quiet;
    for (auto _ : state) benchmark::DoNotOptimize(run_distpeel(sources));
  }
  std::filesystem::current_path(before);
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
  setenv("THINLAB_DISPLAY", "headless", 1);
  unsetenv("THINLAB_SCREENSHOT");
  platform::set_mode_pause(std::chrono::milliseconds(0));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
