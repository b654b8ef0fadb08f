// The skeleton graph, the measures and the trace of a 4000 x 4000 line drawing's skeleton
// (zhang-suen's), beside a memcpy of the skeleton and zhang-suen's own thinning in the same
// run: the analysis should cost about as little as the thinning it follows, or less.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/drawing_bench_support.h"
#include "core/measures.h"
#include "core/scheme.h"
#include "core/skeleton_graph.h"
#include "core/trace.h"

namespace {

using bench_drawing::large_drawing_ink;

const thinlab::Scheme& zhang_suen() {
  return *thinlab::find_scheme("zhang-suen");
}

thinlab::RunOptions one_thread() {
  thinlab::RunOptions options;
  options.threads = 1;
  return options;
}

const thinlab::Image& skeleton() {
  static const thinlab::Image skeleton = zhang_suen().thin(large_drawing_ink(), one_thread());
  return skeleton;
}

void copy_skeleton(benchmark::State& state) {
  bench_drawing::time_memcpy(state, skeleton());
}

void thin(benchmark::State& state) {
  for (auto _ : state) {
    thinlab::Image result = zhang_suen().thin(large_drawing_ink(), one_thread());
    benchmark::DoNotOptimize(result.view().data());
  }
}

void graph(benchmark::State& state) {
  for (auto _ : state) {
    thinlab::SkeletonGraph result = thinlab::skeleton_graph(skeleton());
    benchmark::DoNotOptimize(result.edges.data());
  }
  const auto result = thinlab::skeleton_graph(skeleton());
  state.counters["edges"] = static_cast<double>(result.edges.size());
}

void measures(benchmark::State& state) {
  for (auto _ : state) {
    thinlab::SkeletonMeasures result = thinlab::measure(skeleton(), large_drawing_ink());
    benchmark::DoNotOptimize(result.branches);
  }
}

void trace(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<thinlab::Polyline> lines = thinlab::trace(skeleton(), 1.0);
    benchmark::DoNotOptimize(lines.data());
  }
}

}  // namespace

BENCHMARK(copy_skeleton)->Name("memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(thin)->Name("zhang-suen thinning")->Unit(benchmark::kMillisecond);
BENCHMARK(graph)->Name("skeleton_graph")->Unit(benchmark::kMillisecond);
BENCHMARK(measures)->Name("measure, against the ink")->Unit(benchmark::kMillisecond);
BENCHMARK(trace)->Name("trace, tolerance 1")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
