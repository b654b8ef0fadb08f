// Distance-coded peeling of a 4000 x 4000 line drawing, beside a memcpy of the same
// image in the same run: the ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "core/image.h"
#include "core/thinnings.h"

namespace {

using thinlab::Image;

constexpr int64_t side = 4000;

// Straight strokes and rings 2 to 12 pixels wide, with specks of noise, as a scanned line
// drawing looks after its threshold: ink 255 on paper 0, about a tenth of it ink.
Image line_drawing() {
  Image mask(side, side);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0, side - 1), reach(-300, 300), width(2, 12);
  auto disc = [&mask](double cx, double cy, double radius) {
    const auto left = std::max<int64_t>(0, static_cast<int64_t>(cx - radius));
    const auto right = std::min<int64_t>(side - 1, static_cast<int64_t>(cx + radius) + 1);
    const auto top = std::max<int64_t>(0, static_cast<int64_t>(cy - radius));
    const auto bottom = std::min<int64_t>(side - 1, static_cast<int64_t>(cy + radius) + 1);
    for (int64_t y = top; y <= bottom; ++y)
      for (int64_t x = left; x <= right; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) mask.at(x, y) = 255;
  };
  // A stroke is a row of discs half a pixel apart.
  auto stroke = [&disc](double x0, double y0, double x1, double y1, double thickness) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    const int stops = static_cast<int>(length * 2) + 1;
    for (int i = 0; i <= stops; ++i) {
      const double t = static_cast<double>(i) / stops;
      disc(x0 + t * (x1 - x0), y0 + t * (y1 - y0), thickness / 2);
    }
  };
  for (int i = 0; i < 700; ++i) {
    const double x = place(random), y = place(random);
    stroke(x, y, x + reach(random), y + reach(random), width(random));
  }
  for (int i = 0; i < 120; ++i) {
    const double cx = place(random), cy = place(random), radius = 20 + std::abs(reach(random)) / 2;
    const double thickness = width(random);
    for (int part = 0; part < 64; ++part) {
      const double a = part * 2 * M_PI / 64, b = (part + 1) * 2 * M_PI / 64;
      stroke(cx + radius * std::cos(a), cy + radius * std::sin(a), cx + radius * std::cos(b),
             cy + radius * std::sin(b), thickness);
    }
  }
  std::bernoulli_distribution speck(0.001);
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x < side; ++x)
      if (speck(random)) mask.at(x, y) ^= 255;
  return mask;
}

const Image& drawing() {
  static const Image mask = line_drawing();
  return mask;
}

void baseline_memcpy(benchmark::State& state) {
  const Image& source = drawing();
  Image target(side, side);
  for (auto _ : state) {
    std::memcpy(target.row(0), source.row(0), static_cast<size_t>(side * side));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * side * side);
}

// The argument is RunOptions::threads: 1, or 0 for all cores.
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
BENCHMARK(peeling)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
