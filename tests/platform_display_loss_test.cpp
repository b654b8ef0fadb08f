// A window taken away from a running program: when the display server stops or kills the
// program's connection, the program ends at once with one message and status 1, wherever
// it was; a window closed in the ordinary way still counts as the key.
#include <gtest/gtest.h>
// After the test framework: the X headers define macros (None, Bool) that it uses as names.
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "png_read.h"
#include "run_program.h"
#include "virtual_display.h"

namespace {

using Clock = std::chrono::steady_clock;

// A short-lived connection of the test's own: it must be closed before the server goes,
// or the test itself would lose its connection.
using XConnection = std::unique_ptr<::Display, decltype(&XCloseDisplay)>;

XConnection connect(const std::string& name) {
  return {XOpenDisplay(name.c_str()), XCloseDisplay};
}

// The shown top-level window titled `title`, or 0.
Window shown_window(::Display* x, const std::string& title) {
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    char* name = nullptr;
    if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
        XFetchName(x, children[i], &name) && name) {
      if (title == name) found = children[i];
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// The window manager's close request, as a click on the window's close button sends it.
void ask_to_close(::Display* x, Window window) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &close);
  XSync(x, False);
}

// Where the program is when the window is taken away.
enum class Moment {
  key_wait,        // the screenshot of its key wait is written
  window_shown,    // its window is on the screen
  asks_for_number  // it has printed distpeel's prompt
};

enum class Taking { stop_server, kill_client, close_window };

struct LossCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  Moment moment;
  Taking taking;
  int status;  // what the program ends with
};

void PrintTo(const LossCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string lost_message = ": lost the connection to the display server\n";

class DisplayLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(DisplayLoss, EndsPromptlyWithOneMessage) {
  const LossCase& c = GetParam();
  VirtualDisplay server;
  if (server.name().empty()) GTEST_SKIP() << "Xvfb is not available";
  ScratchDir dir;
  const auto shot = dir / "wait.png";
  const std::string program_name = std::filesystem::path(c.program).filename();

  bool taken = false;
  Clock::time_point taken_at;
  auto has_come = [&](const std::string& out) {
    switch (c.moment) {
      case Moment::key_wait:
        return std::filesystem::exists(shot);
      case Moment::window_shown: {
        XConnection x = connect(server.name());
        return x && shown_window(x.get(), program_name) != 0;
      }
      case Moment::asks_for_number:
        return out.find("Please enter binary value") != std::string::npos;
    }
    return false;
  };
  auto take_window = [&] {
    if (c.taking == Taking::stop_server) {
      server.stop();
      return;
    }
    XConnection x = connect(server.name());
    ASSERT_TRUE(x);
    Window window = shown_window(x.get(), program_name);
    ASSERT_NE(window, 0u);
    if (c.taking == Taking::kill_client) {
      XKillClient(x.get(), window);
      XSync(x.get(), False);
    } else {
      ask_to_close(x.get(), window);
    }
  };

  RunOptions options;
  options.args = c.args;
  options.cwd = std::filesystem::path(THINLAB_SOURCE_DIR) / "samples";
  options.stdin_terminal = true;  // so that distpeel takes its number from the window
  options.timeout_seconds = 20;
  options.env = {{"DISPLAY", server.name()},
                 {"THINLAB_DISPLAY", "window"},
                 {"THINLAB_SCREENSHOT", shot.string()},
                 // For the sanitizer build: the session bus library that SDL opens keeps a
                 // buffer to the end of a run that ends normally.
                 {"LSAN_OPTIONS", "suppressions=" THINLAB_SOURCE_DIR
                                  "/tests/support/session_bus.supp:print_suppressions=0"}};
  options.while_running = [&](const std::string& out) {
    if (!taken && has_come(out)) {
      take_window();
      taken = true;
      taken_at = Clock::now();
    }
  };
  const std::string program =
      c.program[0] == '/' ? std::string(c.program) : program_path(c.program).string();
  RunResult result = run_program(program, options);
  const auto ended_at = Clock::now();

  ASSERT_FALSE(result.timed_out) << result.err;
  ASSERT_TRUE(taken) << "the moment never came; stdout: " << result.out;
  EXPECT_LT(ended_at - taken_at, std::chrono::seconds(3));
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, c.status);
  if (c.status == 1) {
    EXPECT_EQ(result.err, program_name + lost_message);
  } else {
    EXPECT_EQ(result.err, "");
  }
  if (c.moment == Moment::key_wait) {
    EXPECT_EQ(read_indexed_png(shot).error, "") << "the screenshot of the key wait stays whole";
  }
}

const LossCase loss_cases[] = {
    {"ServerStopsAtTheKeyWait", "jointhin", {}, Moment::key_wait, Taking::stop_server, 1},
    {"ServerKillsTheClientAtTheKeyWait", "thin", {}, Moment::key_wait, Taking::kill_client, 1},
    // A long pause, so that the server surely goes while the program is in it.
    {"ServerStopsInTheModeSetPause", PLATFORM_PROBE, {"pause=5000", "mode=18", "key"},
     Moment::window_shown, Taking::stop_server, 1},
    {"ServerStopsWhileDistpeelWaitsForItsNumber", "distpeel", {}, Moment::asks_for_number,
     Taking::stop_server, 1},
    // Closing is the key: the run goes on to its end.
    {"WindowClosedAtTheKeyWait", "thin", {}, Moment::key_wait, Taking::close_window, 0},
};

INSTANTIATE_TEST_SUITE_P(Window, DisplayLoss, ::testing::ValuesIn(loss_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
