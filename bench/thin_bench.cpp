// thin_column_runs on the sample's band image and on its worst case, and the thin,
// bandthin, runthin and runthin2 pipelines in process on the headless screen, without
// the pauses after mode sets and without the key wait. Baseline: one read of every pixel
// of the thinned square through getpixelgray, the least that the thinning can do.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/pipeline_support.h"
#include "colrun/column_run_programs.h"
#include "imageops/imageops.h"
#include "thin/thin_column_runs.h"
#include "thin/thin_program.h"

namespace {

constexpr int limit = 220;

// bandthin's band image of the sample: below 210 once smoothed, 50 or more twice.
imgdes sample_band_image() {
  imgdes loaded = standard_image(), smoothed = standard_image(), twice = standard_image();
  imgdes two_level = standard_image(), band = standard_image();
  if (loadfile((samples / "TEST.TIF").c_str(), FORMAT_TIFF, loaded) != 0) return {};
  Lopass(loaded, smoothed);
  Binarize(210, smoothed, two_level);
  Inverse(two_level, two_level);
  Lopass(smoothed, twice);
  Binarize(50, twice, twice);
  Inverse(twice, twice);
  sub_image(two_level, twice, band);
  return band;
}

// Every column one run from row 1 to the limit: the longest count and the most writes.
imgdes worst_case_image() {
  imgdes img = standard_image();
  for (int y = 1; y < 244; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, 255);
  return img;
}

void thin_image(benchmark::State& state, imgdes (*make)()) {
  const imgdes source = make();
  if (!source.ibuff) {
    state.SkipWithError("samples/TEST.TIF did not load");
    return;
  }
  imgdes work = standard_image();
  const auto bytes = static_cast<size_t>(source.iwidth) * source.ilength;
  for (auto _ : state) {
    std::copy_n(source.ibuff.get(), bytes, work.ibuff.get());
    thin_column_runs(work, limit);
    benchmark::ClobberMemory();
  }
}

// The plain form through pixel access, for the ratio of the fast form to it.
void thin_image_by_pixel(benchmark::State& state) {
  const imgdes source = sample_band_image();
  if (!source.ibuff) {
    state.SkipWithError("samples/TEST.TIF did not load");
    return;
  }
  imgdes work = standard_image();
  for (auto _ : state) {
    std::copy_n(source.ibuff.get(), 256 * 244, work.ibuff.get());
    thin_column_runs_by_pixel(work, limit);
    benchmark::ClobberMemory();
  }
}

void read_every_pixel(benchmark::State& state) {
  const imgdes img = worst_case_image();
  for (auto _ : state) {
    int sum = 0;
    for (int x = 0; x < limit; ++x)
      for (int y = 0; y < limit; ++y) sum += getpixelgray(img, x, y);
    benchmark::DoNotOptimize(sum);
  }
}

void restore_copy(benchmark::State& state) {
  const imgdes source = worst_case_image();
  imgdes work = standard_image();
  for (auto _ : state) {
    std::copy_n(source.ibuff.get(), 256 * 244, work.ibuff.get());
    benchmark::ClobberMemory();
  }
}

void pipeline(benchmark::State& state, int (*run)()) {
  time_in_samples_folder(state, run);
}

BENCHMARK(read_every_pixel)->Name("baseline/read_220x220_pixels")->Unit(benchmark::kMicrosecond);
BENCHMARK(restore_copy)->Name("baseline/copy_standard_image")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(thin_image, sample_band, sample_band_image)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(thin_image, worst_case, worst_case_image)->Unit(benchmark::kMicrosecond);
BENCHMARK(thin_image_by_pixel)
    ->Name("thin_image_by_pixel/sample_band")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pipeline, thin, run_thin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pipeline, bandthin, run_bandthin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pipeline, runthin, run_runthin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pipeline, runthin2, run_runthin2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  set_up_in_process_runs();
  return run_benchmarks(argc, argv);
}
