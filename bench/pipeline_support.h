#pragma once
// What the benchmarks that run the programs' pipelines in process share: quiet standard
// output, standard images, the headless set-up and the timing of a pipeline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "imageops/imgdes.h"
#include "platform/screen.h"

// The captions and progress lines also go to standard output; they go to /dev/null while
// timed so that they do not mix with the report.
class QuietStandardOutput {
 public:
  QuietStandardOutput() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStandardOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  int saved_;
};

inline imgdes standard_image() {
  imgdes img;
  initialize_image(img);
  return img;
}

// The headless screen without the pauses after mode sets, and no screenshots.
inline void set_up_in_process_runs() {
  setenv("THINLAB_DISPLAY", "headless", 1);
  unsetenv("THINLAB_SCREENSHOT");
  platform::set_mode_pause(std::chrono::milliseconds(0));
}

inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Times `run` (a pipeline that returns its exit status) with standard output quiet.
template <typename Run>
void time_quietly(benchmark::State& state, Run run) {
  QuietStandardOutput quiet;
  for (auto _ : state) benchmark::DoNotOptimize(run());
}

#ifdef THINLAB_SOURCE_DIR
// The bundled samples, for the benchmarks that are built knowing the source folder.
inline const std::filesystem::path samples =
    std::filesystem::path(THINLAB_SOURCE_DIR) / "samples";

// Times `run` in the samples folder, where the programs find TEST.TIF and test1.tif.
template <typename Run>
void time_in_samples_folder(benchmark::State& state, Run run) {
  if (!std::filesystem::exists(samples / "TEST.TIF")) {
    state.SkipWithError("samples/TEST.TIF is missing");
    return;
  }
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(samples);
  time_quietly(state, run);
  std::filesystem::current_path(before);
}
#endif
