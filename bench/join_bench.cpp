// addthin's and jointhin's pipelines in process on the headless screen, without the
// pauses after mode sets and without the key wait, against the band image's own steps
// (1 to 13) as the baseline; also the quarter turns and the join stage on their own.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/pipeline_support.h"
#include "colrun/band_steps.h"
#include "colrun/join_passes.h"
#include "colrun/two_direction_programs.h"
#include "imageops/imageops.h"

namespace {

// Dark strokes of five pixels on a bright page: three rings and a few straight lines,
// whose rims make a band image much like a drawing's.
int stroke_page(int x, int y) {
  for (const auto [cx, cy, radius] : {std::array{70, 70, 40}, {180, 90, 50}, {120, 170, 45}})
    if (std::abs(std::hypot(x - cx, y - cy) - radius) < 2.5) return 20;
  if (std::abs(x - y) < 3 || std::abs(x - 200) < 3 || std::abs(y - 210) < 3) return 20;
  return 230;
}

imgdes stroke_page_image() {
  imgdes img = standard_image();
  for (int y = 0; y <= img.endy; ++y)
    for (int x = 0; x <= img.endx; ++x) setpixelgray(img, x, y, stroke_page(x, y));
  return img;
}

// A scratch folder holding TEST.TIF and test1.tif, made the working folder for the run.
class PageFolder {
 public:
  PageFolder() {
    char pattern[] = "/tmp/join_bench-XXXXXX";
    path_ = mkdtemp(pattern);
    imgdes img = stroke_page_image();
    savefile((path_ / "TEST.TIF").c_str(), FORMAT_TIFF, img);
    savefile((path_ / "test1.tif").c_str(), FORMAT_TIFF, img);
    std::filesystem::current_path(path_);
  }
  ~PageFolder() {
    std::filesystem::current_path("/");
    std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path path_;
};

void band_image_baseline(benchmark::State& state) {
  time_quietly(state, [] {
    ColumnRunImages images;
    return prepare_band_image(images);
  });
}
BENCHMARK(band_image_baseline)->Unit(benchmark::kMillisecond);

void addthin_pipeline(benchmark::State& state) {
  time_quietly(state, run_addthin);
}
BENCHMARK(addthin_pipeline)->Unit(benchmark::kMillisecond);

void jointhin_pipeline(benchmark::State& state) {
  time_quietly(state, run_jointhin);
}
BENCHMARK(jointhin_pipeline)->Unit(benchmark::kMillisecond);

void four_quarter_turns(benchmark::State& state) {
  imgdes img = stroke_page_image();
  for (auto _ : state)
    for (int turn = 0; turn < 4; ++turn) benchmark::DoNotOptimize(rotate_90degree(img));
}
BENCHMARK(four_quarter_turns)->Unit(benchmark::kMillisecond);

// The join stage on a sparse line image: every fourth row and column, broken every
// five pixels.
void join_stage(benchmark::State& state) {
  imgdes lines = standard_image();
  for (int y = 0; y <= lines.endy; ++y)
    for (int x = 0; x <= lines.endx; ++x)
      if ((y % 4 == 0 || x % 4 == 0) && (x + y) % 5 != 0) setpixelgray(lines, x, y, 255);
  imgdes img = standard_image();
  for (auto _ : state) {
    Copy_image(lines, img);
    bridge_gaps(img);
    remove_side_isolated(img);
    connect_interrupted_points(img);
    benchmark::DoNotOptimize(img.ibuff.get());
  }
}
BENCHMARK(join_stage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  set_up_in_process_runs();
  PageFolder folder;
  return run_benchmarks(argc, argv);
}
