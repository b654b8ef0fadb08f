// Every scheme of the registry on the ink mask of a 4000 x 4000 line drawing with 1, 2, 4, 8
// and all threads (the argument; 0 is all cores), beside a memcpy of the mask in the same run
// (the baseline of the ratios), and the same memcpy in row bands on as many threads: how far
// the machine's memory lets any pass over the image scale. Each scheme runs as a call that
// gathers its own threads ("thin/threads:8") and on a team kept across the calls
// ("thin/kept_team/threads:8"), and those that can in place also so on a kept team
// ("thin/in_place/threads:8"). Schemes that are not available yet are reported as skipped.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/drawing_bench_support.h"
#include "core/error.h"
#include "core/parallel.h"
#include "core/scheme.h"

namespace {

using bench_drawing::large_drawing_ink;

void copy_mask(benchmark::State& state) {
  bench_drawing::time_memcpy(state, large_drawing_ink());
}

void copy_mask_on_threads(benchmark::State& state) {
  const thinlab::Image& mask = large_drawing_ink();
  thinlab::ThreadTeam team(static_cast<int>(state.range(0)));
  const thinlab::ConstImageView source = mask.view();
  std::vector<uint8_t> copy(static_cast<size_t>(mask.width() * mask.height()));
  for (auto _ : state) {
    team.for_each_band(mask.height(), [&](int64_t first, int64_t end) {
      std::memcpy(copy.data() + first * mask.width(), source.row(first),
                  static_cast<size_t>((end - first) * mask.width()));
    });
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

// The fixed cost of threads: one for_each_band of 4000 rows that do nothing, on a team made
// for each call ("fresh", as a scheme's call without a team of the caller's makes one) or on
// one team kept across the calls ("kept").
void empty_bands(benchmark::State& state, bool kept) {
  const int threads = static_cast<int>(state.range(0));
  thinlab::ThreadTeam team(threads);
  std::atomic<int64_t> rows{0};
  const auto work = [&](int64_t first, int64_t end) {
    rows.fetch_add(end - first, std::memory_order_relaxed);
  };
  for (auto _ : state) {
    if (kept)
      team.for_each_band(bench_drawing::large_side, work);
    else
      thinlab::ThreadTeam(threads).for_each_band(bench_drawing::large_side, work);
  }
  benchmark::DoNotOptimize(rows.load());
}

// A scheme's call as a caller without a team of its own makes it (`kept` false: the call
// gathers its threads), or on a team the caller keeps across the calls.
void thin_mask(benchmark::State& state, const thinlab::Scheme* scheme, bool kept) {
  const thinlab::Image& mask = large_drawing_ink();
  thinlab::RunOptions options;
  options.threads = static_cast<int>(state.range(0));
  std::optional<thinlab::ThreadTeam> team;
  if (kept) options.team = &team.emplace(options.threads);
  try {
    for (auto _ : state) {
      thinlab::Image skeleton = scheme->thin(mask, options);
      benchmark::DoNotOptimize(skeleton.view().data());
    }
  } catch (const thinlab::Error& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

// The same in place, as the command thins (the mask given up to the scheme, which makes the
// skeleton in its block), on a kept team: only the scheme's call is timed, not the copy of
// the mask into the block it is given.
void thin_mask_in_place(benchmark::State& state, const thinlab::Scheme* scheme) {
  const thinlab::Image& mask = large_drawing_ink();
  thinlab::ThreadTeam team(static_cast<int>(state.range(0)));
  thinlab::RunOptions options;
  options.team = &team;
  thinlab::Image block = thinlab::Image::copy_of(mask);
  try {
    for (auto _ : state) {
      thinlab::copy_pixels(mask.view(), block.view());
      const auto start = std::chrono::steady_clock::now();
      block = thinlab::thin_mask(*scheme, std::move(block), options);
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      benchmark::DoNotOptimize(block.view().data());
    }
  } catch (const thinlab::Error& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.SetBytesProcessed(state.iterations() * mask.width() * mask.height());
}

// The thread counts every threaded benchmark runs at: 0 is all cores.
benchmark::internal::Benchmark* at_thread_counts(benchmark::internal::Benchmark* benchmark,
                                                 bool with_one = true) {
  benchmark->ArgName("threads");
  if (with_one) benchmark->Arg(1);
  return benchmark->Arg(2)->Arg(4)->Arg(8)->Arg(0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("memcpy", copy_mask)->Unit(benchmark::kMillisecond);
  at_thread_counts(benchmark::RegisterBenchmark("memcpy_bands", copy_mask_on_threads), false)
      ->Unit(benchmark::kMillisecond);
  for (const bool kept : {false, true})
    at_thread_counts(benchmark::RegisterBenchmark(kept ? "empty_bands/kept" : "empty_bands/fresh",
                                                  empty_bands, kept),
                     false)
        ->Unit(benchmark::kMicrosecond);
  for (const thinlab::Scheme& scheme : thinlab::schemes())
    for (const bool kept : {false, true})
      at_thread_counts(benchmark::RegisterBenchmark(
                           (std::string(scheme.name) + (kept ? "/kept_team" : "")).c_str(),
                           thin_mask, &scheme, kept))
          ->Unit(benchmark::kMillisecond);
  for (const thinlab::Scheme& scheme : thinlab::schemes())
    if (scheme.thin_in_place)
      at_thread_counts(
          benchmark::RegisterBenchmark((std::string(scheme.name) + "/in_place").c_str(),
                                       thin_mask_in_place, &scheme))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
