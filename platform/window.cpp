// The window backend (SDL2).
#include "platform/display.h"

namespace platform {

std::unique_ptr<Display> make_window_display(int, std::string& error) {
  error = "the window is not built yet";
  return nullptr;
}

}  // namespace platform
