// Keys and typed numbers from a terminal: single keys without echo, lines with the
// terminal's own echo, and the terminal put back however the program ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "png_read.h"
#include "run_program.h"

namespace {

using namespace std::chrono_literals;

// The probe program on a new pseudo-terminal; the test keeps the terminal's own end
// open so that it can look at its settings.
class TerminalRun {
 public:
  explicit TerminalRun(std::vector<std::string> steps) {
    if (openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(terminal_, TIOCSCTTY, 0);
      dup2(terminal_, 0);
      dup2(terminal_, 1);
      dup2(terminal_, 2);
      std::vector<char*> argv{const_cast<char*>(PLATFORM_PROBE)};
      for (auto& step : steps) argv.push_back(step.data());
      argv.push_back(nullptr);
      setenv("THINLAB_DISPLAY", "headless", 1);
      execv(PLATFORM_PROBE, argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (terminal_ >= 0) close(terminal_);
  }

  bool started() const { return pid_ > 0; }

  // Waits until the terminal is (or is no longer) in single-key mode.
  bool wait_for_single_keys(bool wanted) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
      if (single_keys() == wanted) return true;
    }
    return false;
  }
  bool single_keys() const {
    termios settings{};
    tcgetattr(terminal_, &settings);
    return (settings.c_lflag & ICANON) == 0;
  }
  bool echoes() const {
    termios settings{};
    tcgetattr(terminal_, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

  void type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }

  // Reads what the program wrote until `text` has appeared (or 10 s passed).
  bool wait_for_output(const std::string& text) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
      pollfd readable{master_, POLLIN, 0};
      if (poll(&readable, 1, 50) > 0) {
        char buffer[256];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) output_.append(buffer, static_cast<size_t>(got));
      }
    }
    return output_.find(text) != std::string::npos;
  }
  const std::string& output() const { return output_; }

  // The wait status of the ended program.
  int wait_end() {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }
  void interrupt() { kill(pid_, SIGINT); }

 private:
  int master_ = -1;
  int terminal_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

TEST(PlatformTerminal, KeysWithoutEchoAndLinesWithEcho) {
  TerminalRun run({"key", "int", "mode=18", "key", "hit"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_single_keys(true));
  EXPECT_FALSE(run.echoes());
  run.type("q");
  ASSERT_TRUE(run.wait_for_output("[key=113]"));
  ASSERT_TRUE(run.wait_for_single_keys(false));
  EXPECT_TRUE(run.echoes());
  run.type("42\n");
  ASSERT_TRUE(run.wait_for_output("[int=42]"));
  ASSERT_TRUE(run.wait_for_single_keys(true));  // the same in a graphics mode, headless
  run.type("z");
  ASSERT_TRUE(run.wait_for_output("[hit=0]"));  // nothing typed: kbhit does not wait
  int status = run.wait_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // "q" and "z" were not echoed; the typed line was, by the terminal.
  EXPECT_EQ(run.output(), "[key=113]42\r\n[int=42][key=122][hit=0]");
  EXPECT_FALSE(run.single_keys());
  EXPECT_TRUE(run.echoes());
}

// Headless, the terminal echoes a typed line; the emulated screen shows it as well, at
// the cursor, the way a window does, while standard output gets it only once.
TEST(PlatformTerminal, TypedLineAlsoShowsOnTheEmulatedScreen) {
  ScratchDir scratch;
  const auto shot = scratch / "shot.png";
  setenv("THINLAB_SCREENSHOT", shot.c_str(), 1);
  TerminalRun run({"mode=18", "int", "key"});
  unsetenv("THINLAB_SCREENSHOT");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_single_keys(false));
  run.type("42\n");
  ASSERT_TRUE(run.wait_for_output("[int=42]"));
  ASSERT_TRUE(run.wait_for_single_keys(true));
  run.type("k");
  ASSERT_TRUE(run.wait_for_output("[key=107]"));
  const int status = run.wait_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(run.output(), "42\r\n[int=42][key=107]");
  const IndexedPng png = read_indexed_png(shot);
  ASSERT_EQ(png.error, "");
  int lit_in_first_cells = 0, lit_elsewhere = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      (y < 16 && x < 16 ? lit_in_first_cells : lit_elsewhere) += png.at(x, y) == 15;
  EXPECT_GT(lit_in_first_cells, 10);  // "42" in the first two cells of line 1
  EXPECT_EQ(lit_elsewhere, 0);
}

TEST(PlatformTerminal, InterruptDuringKeyWaitRestoresTheTerminal) {
  TerminalRun run({"key"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_single_keys(true));
  run.interrupt();
  int status = run.wait_end();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_FALSE(run.single_keys());
  EXPECT_TRUE(run.echoes());
}

}  // namespace
