// The joined scheme's bridging alone, on the bit plane of the 4000 x 4000 drawing's
// two-direction skeleton: in row bands on 2, 4, 8 and all threads (the argument; 0 is all
// cores) against one sweep over the whole plane on one thread, beside a memcpy of the
// drawing's mask in the same run.
#include <benchmark/benchmark.h>

#include "bench/drawing_bench_support.h"
#include "core/both_directions.h"
#include "core/bridging.h"
#include "core/parallel.h"
#include "core/skeleton_bits.h"

namespace {

const thinlab::BitPlane& skeleton_bits() {
  static thinlab::ThreadTeam team(0);
  static const thinlab::Image skeleton =
      thinlab::thin_down_and_along(bench_drawing::large_drawing_ink(), team);
  static const thinlab::BitPlane bits(skeleton, team);
  return bits;
}

void copy_mask(benchmark::State& state) {
  bench_drawing::time_memcpy(state, bench_drawing::large_drawing_ink());
}
BENCHMARK(copy_mask)->Name("memcpy")->Unit(benchmark::kMillisecond);

// threads 1 with one band: the one sweep; else the bands chosen for the team.
void bridge(benchmark::State& state) {
  const thinlab::BitPlane& before = skeleton_bits();
  thinlab::ThreadTeam team(static_cast<int>(state.range(0)));
  thinlab::BridgeBands bands;
  if (state.range(0) == 1) bands.band_rows = before.height();
  for (auto _ : state) {
    thinlab::BitPlane bridged = thinlab::BitPlane::shaped_like(before);
    thinlab::bridge_gaps_on_plane(before, bridged, team, bands);
    benchmark::DoNotOptimize(bridged.line(0));
  }
}
BENCHMARK(bridge)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
