#pragma once
// What the benchmarks of the core's schemes on one large drawing share: the dark ink of a
// 4000 x 4000 line drawing, made once per program, and the memcpy of an image that their
// figures are read against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/line_drawing.h"
#include "core/image.h"

namespace bench_drawing {

constexpr int64_t large_side = 4000;

// Dark strokes on light paper: the ink is the class below the middle gray.
inline const thinlab::Image& large_drawing_ink() {
  static const thinlab::Image ink = dark_ink(line_drawing(large_side, large_side));
  return ink;
}

// Times a memcpy of the image's pixels into a buffer of their size: the baseline.
inline void time_memcpy(benchmark::State& state, const thinlab::Image& image) {
  std::vector<uint8_t> copy(static_cast<size_t>(image.width() * image.height()));
  for (auto _ : state) {
    std::memcpy(copy.data(), image.view().data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * image.width() * image.height());
}

}  // namespace bench_drawing
