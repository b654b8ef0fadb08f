// The one machine object and the choice of display backend.
#include "platform/machine.h"

#include <cstdio>
#include <string>

#include "platform/settings.h"

namespace platform {
namespace {

std::unique_ptr<Display> choose_display() {
  const Settings& run = settings();
  if (run.display == DisplayChoice::headless) {
    return make_headless_display();
  }
  // Asked for or not, a window needs a display server; without one the run goes on headless.
  std::string error;
  if (auto window = make_window_display(run.scale, error)) {
    return window;
  }
  std::fprintf(stderr, "%s: %s; running headless\n", program_name(), error.c_str());
  return make_headless_display();
}

}  // namespace

Display& Machine::display() {
  if (!display_) {
    display_ = choose_display();
  }
  return *display_;
}

Machine& machine() {
  static Machine the_machine;
  return the_machine;
}

Screen& screen() { return machine().screen; }

void set_mode_pause(std::chrono::milliseconds pause) { machine().mode_pause = pause; }
std::chrono::milliseconds mode_pause() { return machine().mode_pause; }

}  // namespace platform
