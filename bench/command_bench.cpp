// The command's whole path on one file (read, preprocess, thin, write) for a 4000 x 4000
// line drawing stored as PNG and as TIFF, its preprocessing steps alone, and a memcpy of
// the image in the same run as the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "bench/drawing_bench_support.h"
#include "cli/thin_file.h"
#include "core/lowpass.h"
#include "core/preprocess.h"
#include "io/image_file.h"

namespace {

namespace fs = std::filesystem;
using thinlab::Image;

constexpr int64_t side = 4000;

const Image& drawing() {
  static const Image gray = bench_drawing::line_drawing(side, side);
  return gray;
}

// The drawing stored once per format in a folder that lives as long as the run.
struct Files {
  fs::path folder =
      fs::temp_directory_path() / ("thinlab-command-bench-" + std::to_string(getpid()));
  Files() {
    fs::create_directories(folder);
    thinlab::io::write_image(folder / "drawing.png", drawing(), thinlab::io::Content::gray);
    thinlab::io::write_image(folder / "drawing.tif", drawing(), thinlab::io::Content::gray);
  }
  ~Files() { fs::remove_all(folder); }
};

const Files& files() {
  static const Files stored;
  return stored;
}

void baseline_memcpy(benchmark::State& state) {
  bench_drawing::time_memcpy(state, drawing());
}

// The low-pass into a new image, as the preprocessing runs it, and into an image made
// once (its pages already mapped), on 1, 2 and all threads (the argument; 0 is all).
void lowpass(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(thinlab::lowpass_3x3(drawing(), threads));
  state.SetBytesProcessed(state.iterations() * side * side);
}

void lowpass_into(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  Image out = Image::for_overwrite(side, side);
  for (auto _ : state) {
    thinlab::lowpass_3x3(drawing(), out.view(), threads);
    benchmark::DoNotOptimize(out.view().data());
  }
  state.SetBytesProcessed(state.iterations() * side * side);
}

void ink_mask(benchmark::State& state) {
  const thinlab::Preprocessing defaults = thinlab::find_scheme("distpeel")->defaults;
  for (auto _ : state) benchmark::DoNotOptimize(thinlab::ink_mask(drawing(), defaults));
  state.SetBytesProcessed(state.iterations() * side * side);
}

// The files' part alone: read the drawing, write a skeleton (the ink mask stands in for it).
void read_and_write(benchmark::State& state, const char* extension) {
  const fs::path folder = files().folder;
  const Image ink = bench_drawing::dark_ink(drawing());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        thinlab::io::read_image(folder / (std::string("drawing.") + extension)));
    thinlab::io::write_image(folder / (std::string("files-only.") + extension), ink,
                             thinlab::io::Content::two_level);
  }
  state.SetBytesProcessed(state.iterations() * side * side);
}

// thinlab SCHEME drawing.EXT -o out.EXT, as the command runs it.
void command(benchmark::State& state, const char* scheme_name, const char* extension) {
  const fs::path folder = files().folder;
  const thinlab::cli::FileTask task{.input = folder / (std::string("drawing.") + extension),
                                    .output = folder / (std::string("out.") + extension),
                                    .stages = {},
                                    .refusal = {}};
  const thinlab::Scheme& scheme = *thinlab::find_scheme(scheme_name);
  const thinlab::cli::ThinSettings settings{.scheme = &scheme,
                                            .preprocessing = scheme.defaults,
                                            .threads = 0,
                                            .overlay = false,
                                            .max_pixels = int64_t{1} << 30};
  for (auto _ : state) thinlab::cli::thin_file(task, settings);
  state.SetBytesProcessed(state.iterations() * side * side);
}

BENCHMARK(baseline_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(lowpass)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(lowpass_into)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ink_mask)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_and_write, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_and_write, tiff, "tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, thin_png, "thin", "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, thin_tiff, "thin", "tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, runthin_png, "runthin", "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, runthin_tiff, "runthin", "tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, distpeel_png, "distpeel", "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, distpeel_tiff, "distpeel", "tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, zhang_suen_png, "zhang-suen", "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, zhang_suen_tiff, "zhang-suen", "tif")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
