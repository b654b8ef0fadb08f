// The platform's costs: drawing a full-screen image and text into the screen (against
// plain copies of the same bytes), and a program's whole use of the platform in a
// window under a virtual display against the same run headless.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"
#include "platform/video.h"
#include "virtual_display.h"

extern char** environ;

namespace {

std::vector<uint8_t> gray_image() {
  std::vector<uint8_t> image(platform::screen_width * platform::screen_height);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 640);
  return image;
}

void in_graphics_mode() {
  platform::set_mode_pause(std::chrono::milliseconds(0));
  if (platform::screen().mode() != 18) setvideomode(18);
}

// Baseline: copying the image's bytes as they are.
void BM_CopyImageBytes(benchmark::State& state) {
  std::vector<uint8_t> image = gray_image();
  std::vector<uint8_t> target(image.size());
  for (auto _ : state) {
    std::memcpy(target.data(), image.data(), image.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyImageBytes);

// A 640 x 480 gray image into the screen, row by row, each level shifted to its index.
void BM_DrawFullScreenImage(benchmark::State& state) {
  in_graphics_mode();
  std::vector<uint8_t> image = gray_image();
  platform::Screen& screen = platform::screen();
  for (auto _ : state) {
    for (int y = 0; y < platform::screen_height; ++y) {
      auto row = screen.row(y);
      const uint8_t* source = image.data() + y * platform::screen_width;
      for (int x = 0; x < platform::screen_width; ++x) row[x] = source[x] >> 4;
    }
    screen.changed();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawFullScreenImage);

// Standard output goes to /dev/null while a text benchmark runs.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

const std::string caption = "AFTER THINNING  ADDING  ";

// Baseline: the same bytes to standard output only, as text mode does.
void BM_CaptionToOutputOnly(benchmark::State& state) {
  QuietOutput quiet;
  for (auto _ : state) {
    std::fwrite(caption.data(), 1, caption.size(), stdout);
    std::fflush(stdout);
  }
}
BENCHMARK(BM_CaptionToOutputOnly);

// A 24-character caption at a cursor: standard output and 24 opaque cells.
void BM_CaptionOnScreen(benchmark::State& state) {
  in_graphics_mode();
  QuietOutput quiet;
  for (auto _ : state) {
    console::gotoxy(53, 17);
    console::write(caption);
  }
}
BENCHMARK(BM_CaptionOnScreen);

// ---- a program's run, in a window and headless ----------------------------------------

pid_t start(const std::vector<std::string>& command, const std::vector<std::string>& env,
            int output_fd) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

VirtualDisplay& virtual_display() {
  static VirtualDisplay server;
  return server;
}

void run_sequence(benchmark::State& state, const char* display) {
  if (virtual_display().name().empty()) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  int quiet = open("/dev/null", O_WRONLY);
  std::vector<std::string> env = {"DISPLAY=" + virtual_display().name(),
                                  std::string("THINLAB_DISPLAY=") + display, "THINLAB_SCREENSHOT="};
  for (auto _ : state) {
    pid_t pid = start({PLATFORM_SEQUENCE}, env, quiet);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status)) {
      state.SkipWithError("the sequence program failed");
      break;
    }
  }
  close(quiet);
}

// Both runs hold the same two 200 ms mode pauses; the difference is the window's cost.
void BM_ProgramRunHeadless(benchmark::State& state) { run_sequence(state, "headless"); }
void BM_ProgramRunInWindow(benchmark::State& state) { run_sequence(state, "window"); }
BENCHMARK(BM_ProgramRunHeadless)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_ProgramRunInWindow)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
