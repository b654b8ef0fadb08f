// The command's whole path on one file (read, preprocess, thin, write) for a 4000 x 4000
// line drawing stored as PNG and as TIFF, its preprocessing steps alone, and a memcpy of
// the image in the same run as the baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli/thin_file.h"
#include "core/lowpass.h"
#include "core/preprocess.h"
#include "io/image_file.h"

namespace {

namespace fs = std::filesystem;
using thinlab::Image;

constexpr int64_t side = 4000;

// Dark strokes 2 to 12 pixels wide on light paper with mild noise, as a scan looks.
Image line_drawing() {
  Image gray(side, side);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x < side; ++x) gray.at(x, y) = static_cast<uint8_t>(220 + noise(random));
  std::uniform_real_distribution<double> place(0, side), turn(0, M_PI), length(50, 700),
      width(2, 12);
  for (int stroke = 0; stroke < 600; ++stroke) {
    const double x0 = place(random), y0 = place(random), angle = turn(random);
    const double reach = length(random), half = width(random) / 2;
    for (double t = 0; t < reach; t += 0.5) {
      const double cx = x0 + t * std::cos(angle), cy = y0 + t * std::sin(angle);
      for (int64_t y = static_cast<int64_t>(cy - half); y <= static_cast<int64_t>(cy + half); ++y)
        for (int64_t x = static_cast<int64_t>(cx - half); x <= static_cast<int64_t>(cx + half); ++x)
          if (x >= 0 && y >= 0 && x < side && y < side &&
              (x - cx) * (x - cx) + (y - cy) * (y - cy) <= half * half)
            gray.at(x, y) = static_cast<uint8_t>(30 + noise(random));
    }
  }
  return gray;
}

const Image& drawing() {
  static const Image gray = line_drawing();
  return gray;
}

// The drawing stored once per format in a folder that lives as long as the run.
struct Files {
  fs::path folder = fs::temp_directory_path() / ("thinlab-command-bench-" + std::to_string(getpid()));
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
  const Image& source = drawing();
  Image target(side, side);
  for (auto _ : state) {
    std::memcpy(target.row(0), source.row(0), static_cast<size_t>(side * side));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * side * side);
}

void lowpass(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(thinlab::lowpass_3x3(drawing()));
  state.SetBytesProcessed(state.iterations() * side * side);
}

void ink_mask(benchmark::State& state) {
  const thinlab::Preprocessing thin_defaults = thinlab::find_scheme("thin")->defaults;
  for (auto _ : state) benchmark::DoNotOptimize(thinlab::ink_mask(drawing(), thin_defaults));
  state.SetBytesProcessed(state.iterations() * side * side);
}

// thinlab thin drawing.EXT -o out.EXT, as the command runs it.
void command(benchmark::State& state, const char* extension) {
  const fs::path folder = files().folder;
  const thinlab::cli::FileTask task{.input = folder / (std::string("drawing.") + extension),
                                    .output = folder / (std::string("out.") + extension),
                                    .stages = {},
                                    .refusal = {}};
  const thinlab::Scheme& scheme = *thinlab::find_scheme("thin");
  const thinlab::cli::ThinSettings settings{.scheme = &scheme,
                                            .preprocessing = scheme.defaults,
                                            .threads = 0,
                                            .overlay = false,
                                            .max_pixels = int64_t{1} << 30};
  for (auto _ : state) thinlab::cli::thin_file(task, settings);
  state.SetBytesProcessed(state.iterations() * side * side);
}

BENCHMARK(baseline_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(lowpass)->Unit(benchmark::kMillisecond);
BENCHMARK(ink_mask)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(command, tiff, "tif")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
