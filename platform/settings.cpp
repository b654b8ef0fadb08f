// Reads THINLAB_DISPLAY, THINLAB_ADAPTER, THINLAB_SCALE and THINLAB_SCREENSHOT.
#include "platform/settings.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// Turns the environment variables into one Settings object. settings() does this on its first
// call, passing getenv as the lookup, then prints the collected messages. parse_settings treats
// each variable on its own, so a bad value in one leaves the others in force; an unset or empty
// one keeps its default silently.
void complain(std::string& messages, std::string_view name, std::string_view value,
              std::string_view expected, std::string_view fallback) {
  messages += program_name();
  messages += ": ";
  messages += name;
  messages += "=\"";
  messages += value;
  messages += "\" is not ";
  messages += expected;
  messages += "; using ";
  messages += fallback;
  messages += "\n";
}

}  // namespace

Settings parse_settings(const std::function<const char*(const char*)>& lookup,
                        std::string& messages) {
  Settings result;
  // Null becomes an empty view, so unset and empty are the same case below. The view borrows the
  // lookup's memory, which must stay valid while the value is parsed.
  auto value_of = [&](const char* name) -> std::string_view {
    const char* value = lookup(name);
    return value ? std::string_view(value) : std::string_view();
  };

  if (auto display = value_of("THINLAB_DISPLAY"); !display.empty()) {
    if (display == "window") {
      result.display = DisplayChoice::window;
    } else if (display == "headless") {
      result.display = DisplayChoice::headless;
    } else {
      complain(messages, "THINLAB_DISPLAY", display, "window or headless",
               "a window when a display server is reachable");
    }
  }

  if (auto adapter = value_of("THINLAB_ADAPTER"); !adapter.empty()) {
    if (adapter == "vga") {
      result.adapter = Adapter::vga;
    } else if (adapter == "ega") {
      result.adapter = Adapter::ega;
    } else if (adapter == "none") {
      result.adapter = Adapter::none;
    } else {
      // The last argument is only message text; the value in force is the default in Settings, so
      // the two must change together.
      complain(messages, "THINLAB_ADAPTER", adapter, "vga, ega or none", "vga");
    }
  }

  if (auto scale = value_of("THINLAB_SCALE"); !scale.empty()) {
    int number = 0;
    auto [end, error] = std::from_chars(scale.data(), scale.data() + scale.size(), number);
    // The end check rejects trailing characters: "4x" parses as 4 but stops at the x. A number too
    // large for int sets the error, and "-3" parses but fails the range.
    if (error != std::errc() || end != scale.data() + scale.size() || number < 1 || number > 8) {
      complain(messages, "THINLAB_SCALE", scale, "an integer from 1 to 8", "2");
    } else {
      result.scale = number;
    }
  }

  result.screenshot = std::string(value_of("THINLAB_SCREENSHOT"));
  return result;
}

const Settings& settings() {
  // A function-local static is initialised once, even with concurrent first calls, so later
  // changes to the environment have no effect.
  static const Settings run_settings = [] {
    std::string messages;
    Settings parsed = parse_settings([](const char* name) { return std::getenv(name); }, messages);
    if (!messages.empty()) {
      std::fputs(messages.c_str(), stderr);
    }
    return parsed;
  }();
  return run_settings;
}

const char* program_name() { return program_invocation_short_name; }

}  // namespace platform
