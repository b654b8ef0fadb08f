#pragma once
// The environment settings of a run: display backend, adapter, window zoom, screenshot path.
#include <functional>
#include <string>

#include "platform/video.h"

namespace platform {

enum class DisplayChoice { automatic, window, headless };

struct Settings {
  DisplayChoice display = DisplayChoice::automatic;
  Adapter adapter = Adapter::vga;
  int scale = 2;
  std::string screenshot;  // empty: no screenshots
};

// Reads the settings through `lookup` (getenv in a run). A value outside its range adds a
// line naming the variable to `messages` and leaves the default.
Settings parse_settings(const std::function<const char*(const char*)>& lookup,
                        std::string& messages);

// The settings of this run, read from the environment on first use; messages go to
// standard error once.
const Settings& settings();

// The program's name for messages and the window title.
const char* program_name();

}  // namespace platform
