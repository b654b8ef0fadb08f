// The gray-level adjustments, pixellation and a simulated capture on a standard image,
// against lookup_table with a fixed table as the baseline: one table step per pixel.
#include <benchmark/benchmark.h>

#include <array>
#include <numeric>

#include "imageops/imageops.h"
#include "imageops/simulated_board.h"

namespace {

// Smooth ramps in both directions, so that every level occurs and equalisation has work.
imgdes ramp_image() {
  imgdes img;
  initialize_image(img);
  for (int y = 0; y <= img.endy; ++y)
    for (int x = 0; x <= img.endx; ++x) setpixelgray(img, x, y, (x + y) / 2);
  return img;
}

template <class Operation>
void run(benchmark::State& state, Operation operation) {
  imgdes src = ramp_image();
  imgdes res = ramp_image();
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(src, res));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * area_width(src) * area_height(src));
}

void baseline_lookup_table(benchmark::State& state) {
  std::array<uint8_t, 256> table;
  std::iota(table.rbegin(), table.rend(), 0);
  run(state, [&table](imgdes& s, imgdes& r) { return lookup_table(table, s, r); });
}

void brighten_by_40(benchmark::State& state) {
  run(state, [](imgdes& s, imgdes& r) { return brighten(40, s, r); });
}

void contrast_60_to_180(benchmark::State& state) {
  run(state, [](imgdes& s, imgdes& r) { return contrast_enhancement(60, 180, s, r); });
}

void linearize(benchmark::State& state) {
  run(state, [](imgdes& s, imgdes& r) { return Linearize(s, r); });
}

// One pass of equalisation, the unit that Equalize repeats; the keys are not polled.
void equalize_one_pass(benchmark::State& state) {
  run(state, [](imgdes& s, imgdes& r) { return histoequalize(1, EscapeKey::ignored, s, r); });
}

void pixellation_8(benchmark::State& state) {
  run(state, [](imgdes& s, imgdes& r) { return pixellation(8, s, r); });
}

// The whole capture on the simulated board: the waits, the frame fill and the scaling.
void capture_simulated(benchmark::State& state) {
  SimulatedBoard board;
  imgdes frame;
  set_memory_base(board, frame, 0xD000);
  for (auto _ : state) benchmark::DoNotOptimize(capture_an_image(board, 0x300, frame));
  state.SetItemsProcessed(state.iterations() * frame_bytes);
}

}  // namespace

BENCHMARK(baseline_lookup_table);
BENCHMARK(brighten_by_40);
BENCHMARK(contrast_60_to_180);
BENCHMARK(linearize);
BENCHMARK(equalize_one_pass);
BENCHMARK(pixellation_8);
BENCHMARK(capture_simulated);

BENCHMARK_MAIN();
