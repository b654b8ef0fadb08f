// The zhang-suen, guo-hall, rawpeel and gridpeel schemes on a 4000 x 4000 line drawing
// with 1, 2, 4, 8 and all threads (the argument; 0 is all cores), beside OpenCV's contrib
// thinning of the same two-level ink on one thread and a memcpy of the image.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>

#include "bench/drawing_bench_support.h"
#include "core/thinnings.h"

namespace {

// Held as int64_t like the core's image sizes, and cast to int below where cv::Mat wants its rows
// and columns.
constexpr int64_t side = bench_drawing::large_side;
using bench_drawing::large_drawing_ink;

void memcpy_of_the_image(benchmark::State& state) {
  bench_drawing::time_memcpy(state, large_drawing_ink());
}
BENCHMARK(memcpy_of_the_image)->Unit(benchmark::kMillisecond);

// One body times any scheme with the ThinFunction signature. The ink is fetched before the loop,
// so drawing it is not timed, while making and freeing each skeleton is.
void thinlab_scheme(benchmark::State& state, thinlab::ThinFunction thin) {
  const thinlab::Image& ink = large_drawing_ink();
  thinlab::RunOptions options;
  options.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    thinlab::Image skeleton = thin(ink, options);
    benchmark::DoNotOptimize(skeleton.row(0));
  }
}
BENCHMARK_CAPTURE(thinlab_scheme, zhang_suen, thinlab::zhang_suen_thinning)
    ->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thinlab_scheme, guo_hall, thinlab::guo_hall_thinning)
    ->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thinlab_scheme, rawpeel, thinlab::raw_peel_thinning)
    ->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thinlab_scheme, gridpeel, thinlab::grid_peel_thinning)
    ->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);

void opencv_thinning(benchmark::State& state, int type) {
  // This setting holds for OpenCV in the whole process, not just for this benchmark.
  cv::setNumThreads(1);
  const thinlab::Image& ink = large_drawing_ink();
  // Wraps the ink's own pixels without copying them. The stride goes in as the row step, and the
  // const_cast is there because this constructor takes a non-const pointer; the Mat serves only as
  // input.
  const cv::Mat source(static_cast<int>(side), static_cast<int>(side), CV_8UC1,
                       const_cast<uint8_t*>(ink.row(0)), static_cast<size_t>(ink.stride()));
  for (auto _ : state) {
    // Empty at the start of each iteration, so OpenCV's allocation of the result is timed, as it
    // is for the schemes above.
    cv::Mat skeleton;
    cv::ximgproc::thinning(source, skeleton, type);
    benchmark::DoNotOptimize(skeleton.data);
  }
}
// Two iterations are fixed here, in place of the library's own choice of a count.
BENCHMARK_CAPTURE(opencv_thinning, zhang_suen, cv::ximgproc::THINNING_ZHANGSUEN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(opencv_thinning, guo_hall, cv::ximgproc::THINNING_GUOHALL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
