#pragma once
// The backend that shows the screen and delivers keys while a graphics mode is set:
// a window or nothing (headless).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace platform {

class Display {
 public:
  virtual ~Display() = default;
  // A mode set has just changed the screen: open, resize or (mode 3) close the window.
  virtual void mode_set(int16_t mode) = 0;
  // The screen was drawn on; shows it when the last showing is long enough ago.
  virtual void changed() = 0;
  // The pause after a mode set: returns at `deadline`, using the time to show the screen.
  virtual void wait_until(std::chrono::steady_clock::time_point deadline) = 0;
  // Waits for one key: the screen is shown first. -1 when no key can come.
  virtual int wait_key() = 0;
  // True when a key is waiting; never blocks.
  virtual bool key_waiting() = 0;
  // Reads one line typed with echo at the text cursor, when this display takes typing
  // itself; nullopt leaves reading to the terminal. `end_of_input` tells the window was closed.
  struct Line {
    std::string text;
    bool end_of_input;
  };
  virtual std::optional<Line> read_line() = 0;

  // For tests: the picture as the window would present it now, at the window's size;
  // nullopt when nothing is shown.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
  };
  virtual std::optional<Picture> shown_picture() { return std::nullopt; }
};

std::unique_ptr<Display> make_headless_display();
// A window, or nullptr with the reason in `error` when none can be opened.
std::unique_ptr<Display> make_window_display(int scale, std::string& error);

}  // namespace platform
