// The neighbourhood thinning passes of gridpeel and rawpeel, each against a baseline
// that visits the same windows and only adds up their nine values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gridpeel/grid_thinning.h"
#include "rawpeel/raw_buffer.h"
#include "rawpeel/raw_thinning.h"

namespace {

// ---- gridpeel: the program's whole thinning, three cycles of both passes

void grid_three_cycles(benchmark::State& state) {
  for (auto _ : state) {
    gridpeel::Grid buffer = gridpeel::built_in_grid;
    benchmark::DoNotOptimize(buffer);
    for (int cycle = 0; cycle < 3; ++cycle) {
      gridpeel::thinning_pass(buffer, gridpeel::Pass::first);
      gridpeel::thinning_pass(buffer, gridpeel::Pass::second);
    }
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(grid_three_cycles);

void grid_baseline_window_sums(benchmark::State& state) {
  for (auto _ : state) {
    gridpeel::Grid buffer = gridpeel::built_in_grid;
    benchmark::DoNotOptimize(buffer);
    int total = 0;
    for (int pass = 0; pass < 6; ++pass)
      for (int i = 1; i < 9; ++i)
        for (int j = 1; j < 9; ++j)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) total += buffer[i + dy][j + dx];
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(grid_baseline_window_sums);

// ---- rawpeel: both passes over a line drawing of thick strokes and rings

// The bytes that a pass can read: up to offset 66,049.
constexpr std::size_t pass_reach = rawpeel::last_centre + 258;

std::vector<uint8_t> stroke_drawing() {
  std::vector<uint8_t> bytes(rawpeel::buffer_size, 0);
  auto set = [&](int x, int y) {
    if (x >= 0 && x < 256 && y >= 0 && y < 256) bytes[y * 256 + x] = 0xF1;  // odd: set
  };
  // Strokes 3 to 9 pixels wide at several slopes, and rings: what a scanned line
  // drawing looks like after a threshold.
  for (int stroke = 0; stroke < 8; ++stroke) {
    const double angle = stroke * 0.41;
    const int width = 3 + stroke % 4 * 2;
    const double cx = 128 + 60 * std::cos(stroke * 1.3);
    const double cy = 128 + 60 * std::sin(stroke * 1.3);
    for (int t = -90; t <= 90; ++t)
      for (int w = -width / 2; w <= width / 2; ++w)
        set(static_cast<int>(cx + t * std::cos(angle) - w * std::sin(angle)),
            static_cast<int>(cy + t * std::sin(angle) + w * std::cos(angle)));
  }
  for (int ring = 0; ring < 4; ++ring) {
    const double radius = 20 + ring * 22;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        if (std::abs(std::hypot(x - 128.0, y - 128.0) - radius) < 3) set(x, y);
  }
  return bytes;
}

void raw_two_passes(benchmark::State& state) {
  const std::vector<uint8_t> drawing = stroke_drawing();
  std::vector<uint8_t> work = drawing;
  const rawpeel::RawBuffer buffer(work.data(), rawpeel::buffer_size);
  for (auto _ : state) {
    std::copy_n(drawing.begin(), pass_reach, work.begin());
    rawpeel::thinning_pass(buffer, rawpeel::pass1_offsets);
    rawpeel::thinning_pass(buffer, rawpeel::pass2_offsets);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * 65'536);
}
BENCHMARK(raw_two_passes);

void raw_baseline_window_sums(benchmark::State& state) {
  const std::vector<uint8_t> drawing = stroke_drawing();
  std::vector<uint8_t> work = drawing;
  for (auto _ : state) {
    std::copy_n(drawing.begin(), pass_reach, work.begin());
    benchmark::DoNotOptimize(work.data());
    int total = 0;
    for (const auto* offsets : {&rawpeel::pass1_offsets, &rawpeel::pass2_offsets})
      for (int centre = rawpeel::first_centre; centre <= rawpeel::last_centre; ++centre)
        for (int offset : *offsets) total += work[centre + offset] & 1;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 2 * 65'536);
}
BENCHMARK(raw_baseline_window_sums);

}  // namespace

BENCHMARK_MAIN();
