// The column-run rule's strip form of each vector width on the ink mask of a 4000 x 4000
// line drawing, one thread, into a new image as the schemes do, and the low-pass before it
// as two passes or band by band just ahead of it, beside a memcpy of the mask in the same
// run. Run with --benchmark_enable_random_interleaving=true on a busy machine,
// so that the forms and the baseline share its ups and downs.
#include <benchmark/benchmark.h>

#include <cstring>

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

// The same band by band with the low-pass's means (as when the rule's form has no wide
// vectors to run on), beside it.
void means_ahead_of_thinning(benchmark::State& state) {
  const thinlab::Image& mask = large_drawing_ink();
  for (auto _ : state) {
    thinlab::Image skeleton = thinlab::Image::for_overwrite(mask.width(), mask.height());
    thinlab::RowByRowLowpass lowpass(mask, skeleton.view(), thinlab::LowpassValues::means);
    thinlab::thin_column_runs_as_made(skeleton.view(),
                                      [&](int64_t end) { lowpass.smooth_rows(end); });
    benchmark::DoNotOptimize(skeleton.view().data());
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

// A copy row by row, its stores through the caches as a pass that leaves its rows for the
// next one stores them (a large memcpy streams past them): what such a pass can cost.
void copy_mask_by_rows(benchmark::State& state) {
  const thinlab::Image& mask = large_drawing_ink();
  thinlab::Image out = thinlab::Image::for_overwrite(mask.width(), mask.height());
  for (auto _ : state) {
    for (int64_t y = 0; y < mask.height(); ++y)
      std::memcpy(out.row(y), mask.row(y), static_cast<size_t>(mask.width()));
    benchmark::DoNotOptimize(out.view().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

// The low-pass alone, into an image kept across the runs, as its means or in the form the
// column-run rule takes; and the rule alone on that form.
void low_pass(benchmark::State& state, thinlab::LowpassValues values) {
  const thinlab::Image& mask = large_drawing_ink();
  thinlab::Image out = thinlab::Image::for_overwrite(mask.width(), mask.height());
  for (auto _ : state) {
    thinlab::lowpass_3x3(mask, out.view(), 1, values);
    benchmark::DoNotOptimize(out.view().data());
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

void thin_low_passed(benchmark::State& state) {
  const thinlab::Image& mask = large_drawing_ink();
  const thinlab::Image low_passed =
      thinlab::lowpass_3x3(mask, 1, thinlab::LowpassValues::for_column_runs);
  thinlab::Image out = thinlab::Image::for_overwrite(mask.width(), mask.height());
  for (auto _ : state) {
    thinlab::thin_column_runs_in_bands(low_passed.view(), out.view(), 1);
    benchmark::DoNotOptimize(out.view().data());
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
  benchmark::RegisterBenchmark("means_ahead_of_strips", means_ahead_of_thinning)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memcpy_by_rows", copy_mask_by_rows)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lowpass_means", low_pass, thinlab::LowpassValues::means)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lowpass_for_column_runs", low_pass,
                               thinlab::LowpassValues::for_column_runs)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("strips_on_low_passed", thin_low_passed)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
