#pragma once
// The state of the one emulated PC: its screen, text cursor, display backend and the
// count of key waits. Everything in platform/ reaches it through machine().
#include <chrono>
#include <memory>

#include "platform/display.h"
#include "platform/screen.h"

namespace platform {

struct TextCursor {
  int column = 0;  // 0-based
  int line = 0;    // 0-based; lines() means "past the last line", cleared on the next text
};

// The pixel-plotting calls: whether initgraph succeeded, and plots since the last showing.
struct Plotter {
  bool active = false;
  unsigned plots_since_shown = 0;
};

struct Machine {
  Screen screen;
  TextCursor cursor;
  Plotter plotter;
  int key_waits = 0;  // key waits in a graphics mode so far, for screenshot numbering
  std::chrono::milliseconds mode_pause{200};

  // The backend, created on the first graphics mode set.
  Display& display();
  Display* display_if_open() { return display_.get(); }

 private:
  std::unique_ptr<Display> display_;
};

Machine& machine();

}  // namespace platform
