// Reading and writing a 4000 x 4000 drawing as gray PNG and TIFF (Deflate) and as two-
// level PNG (1-bit) and TIFF (Group 4), beside a memcpy of the same 16 MB image in the
// same run: the figures are read as ratios to that memcpy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/image.h"
#include "io/image_file.h"

namespace {

namespace fs = std::filesystem;
using thinlab::Image;
using thinlab::io::Content;

constexpr int64_t side = 4000;

// Dark strokes 2 to 12 pixels wide on light, noisy paper, as a scanned line drawing.
Image drawing() {
  // The fixed seed repeats the drawing from run to run, so file sizes and times can be compared.
  std::mt19937 random(11);
  Image image(side, side);
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x < side; ++x) image.at(x, y) = static_cast<uint8_t>(210 + random() % 24);
  // width is the half width of a stroke, so 1 to 6 here gives strokes 2 to 12 pixels across.
  std::uniform_real_distribution<double> place(0, side), angle(0, 6.283), width(1, 6);
  for (int stroke = 0; stroke < 400; ++stroke) {
    const double x0 = place(random), y0 = place(random), a = angle(random), half = width(random);
    // Between 200 and 1200 pixels, so a stroke may well run off the image.
    const double length = 200 + place(random) / 4;
    // Stamps a disc every half pixel along the stroke; the discs overlap and leave no gaps at any
    // angle.
    for (double t = 0; t < length; t += 0.5) {
      const double cx = x0 + t * std::cos(a), cy = y0 + t * std::sin(a);
      // The box reaches 6 pixels each way, enough for the largest half width.
      for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
          const int64_t x = static_cast<int64_t>(cx) + dx, y = static_cast<int64_t>(cy) + dy;
          // Clips at the image's edges and cuts the box to a disc: with half = 2.5 the limit is
          // 6.25, so (2, 1) at 5 is inked and (2, 2) at 8 is not.
          if (x < 0 || y < 0 || x >= side || y >= side || dx * dx + dy * dy > half * half) continue;
          image.at(x, y) = static_cast<uint8_t>(30 + random() % 20);
        }
    }
  }
  return image;
}

// Paper is 210 to 233 and ink 30 to 49, so 128 parts them with no pixel in doubt; ink becomes 0
// and paper 255.
Image two_level(const Image& gray) {
  Image image(side, side);
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x < side; ++x) image.at(x, y) = gray.at(x, y) < 128 ? 0 : 255;
  return image;
}

struct Fixture {
  // Must stay declared before mask, which is computed from it during construction.
  Image gray = drawing();
  Image mask = two_level(gray);
  fs::path folder = fs::temp_directory_path() / ("thinlab-io-bench-" + std::to_string(::getpid()));
  Fixture() { fs::create_directories(folder); }
  ~Fixture() { fs::remove_all(folder); }
};

// Built on the first call and shared by the benchmarks, which each call it before their timed
// loop.
Fixture& fixture() {
  static Fixture shared;
  return shared;
}

const Image& image_for(Content content) {
  return content == Content::gray ? fixture().gray : fixture().mask;
}

void copy_image(benchmark::State& state) {
  const Image& source = fixture().gray;
  Image target(side, side);
  for (auto _ : state) {
    // One call for the whole image, which relies on the rows lying side by side without padding.
    std::memcpy(target.view().data(), source.view().data(), side * side);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * side * side);
}

// Each iteration writes over the same path. The file's size is read after the loop, once the file
// exists.
void write_file(benchmark::State& state, const char* name, Content content) {
  const fs::path path = fixture().folder / name;
  for (auto _ : state) thinlab::io::write_image(path, image_for(content), content);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  state.SetBytesProcessed(state.iterations() * side * side);
}

void read_file(benchmark::State& state, const char* name, Content content) {
  const fs::path path = fixture().folder / name;
  // Written here, untimed, so that reading works even when a filter leaves the matching write
  // benchmark out.
  thinlab::io::write_image(path, image_for(content), content);
  for (auto _ : state) {
    Image image = thinlab::io::read_image(path);
    benchmark::DoNotOptimize(image.view().data());
  }
  // Counts the pixels in memory, not the bytes in the file, so rates compare directly with the
  // memcpy whatever the compression.
  state.SetBytesProcessed(state.iterations() * side * side);
}

BENCHMARK(copy_image)->Name("baseline/memcpy_4000x4000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_file, gray_png, "gray.png", Content::gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, gray_png, "gray.png", Content::gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_file, gray_tiff, "gray.tif", Content::gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, gray_tiff, "gray.tif", Content::gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_file, two_level_png, "mask.png", Content::two_level)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, two_level_png, "mask.png", Content::two_level)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_file, g4_tiff, "mask.tif", Content::two_level)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, g4_tiff, "mask.tif", Content::two_level)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_file, pgm, "gray.pgm", Content::gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, pgm, "gray.pgm", Content::gray)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
