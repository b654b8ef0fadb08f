#pragma once
// PNG screenshots of the visible screen: 8-bit indexed, the pixel values the colour
// indices, the 16-entry palette the colours they show.
#include <string>

#include "platform/screen.h"

namespace platform {

// Writes the visible part of `screen` (480 or 350 lines) to `path`. Returns an empty
// string, or what went wrong.
std::string write_screenshot(const Screen& screen, const std::string& path);

// The file of key wait number `wait` (from 1): the first "%d" in `pattern` replaced by
// the number, or `pattern` itself when it has none.
std::string screenshot_path(const std::string& pattern, int wait);

// At a key wait in a graphics mode: counts the wait and writes THINLAB_SCREENSHOT when
// it is set; a failure is reported on standard error and the run goes on.
void screenshot_at_key_wait();

}  // namespace platform
