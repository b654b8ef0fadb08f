// The column-run rule's strip form of each vector width on the ink mask of a 4000 x 4000
// line drawing, one thread, into a new image as the schemes do, and the low-pass before it
// as two passes or band by band just ahead of it, beside a memcpy of the mask in the same
// run. Run with --benchmark_enable_random_interleaving=true on a busy machine,
// so that the forms and the baseline share its ups and downs.
#include <benchmark/benchmark.h>

#include "bench/drawing_bench_support.h"
#include "core/column_run_avx2.h"
#include "core/column_run_rule.h"
#include "core/image.h"
#include "core/lowpass.h"
#include "core/thinnings.h"

namespace {

using bench_drawing::large_drawing_ink;

void copy_mask(benchmark::State& state) { bench_drawing::time_memcpy(state, large_drawing_ink()); }

using Form = void (*)(thinlab::ConstImageView, thinlab::ImageView, const uint8_t*, int64_t);

void thin_mask(benchmark::State& state, Form form, bool (*available)()) {
  if (!available()) {
    state.SkipWithError("not on this processor");
    return;
  }
  const thinlab::Image& mask = large_drawing_ink();
  for (auto _ : state) {
    thinlab::Image skeleton = thinlab::Image::for_overwrite(mask.width(), mask.height());
    form(mask.view(), skeleton.view(), nullptr, mask.height());
    benchmark::DoNotOptimize(skeleton.view().data());
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

bool always() { return true; }

void low_pass_then_thin(benchmark::State& state) {
  const thinlab::Image& mask = large_drawing_ink();
  for (auto _ : state) {
    thinlab::Image skeleton = thinlab::lowpass_3x3(mask, 1);
    thinlab::thin_column_runs_in_bands(skeleton.view(), skeleton.view(), 1);
    benchmark::DoNotOptimize(skeleton.view().data());
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

void low_pass_ahead_of_thinning(benchmark::State& state) {
  const thinlab::Image& mask = large_drawing_ink();
  thinlab::RunOptions one_thread;
  one_thread.threads = 1;
  for (auto _ : state) {
    thinlab::Image skeleton = thinlab::lowpass_column_run_thinning(mask, one_thread);
    benchmark::DoNotOptimize(skeleton.view().data());
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("memcpy", copy_mask)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("strips_sse2", thin_mask, thinlab::thin_column_run_strips_sse2,
                               always)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("strips_avx2", thin_mask, thinlab::thin_column_run_strips_avx2,
                               thinlab::have_avx2)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lowpass_then_strips", low_pass_then_thin)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lowpass_ahead_of_strips", low_pass_ahead_of_thinning)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
