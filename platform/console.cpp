// The console services: text to standard output and the graphics screen, the cursor,
// key waits and the integer answer.
#include "platform/console.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/screenshot.h"
#include "platform/text.h"

namespace console {
namespace {

void mirror_to_output(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The decimal integer at the start of a line (blanks before it allowed), as a formatted
// read takes it: "128 junk" answers 128, and what follows the number is dropped with the
// line. A line that does not start with a number, or one out of range, is no answer.
std::optional<int> parse_integer(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (line.empty() || error != std::errc()) return std::nullopt;
  return value;
}

bool only_blanks(std::string_view line) {
  for (char c : line) {
    if (!is_blank(c)) return false;
  }
  return true;
}

}  // namespace

void write(std::string_view text) {
  mirror_to_output(text);
  platform::Machine& pc = platform::machine();
  if (pc.screen.graphics()) {
    platform::draw_text(pc, text);
    pc.screen.changed();
  }
}

void printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length > 0) {
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    write(text);
  }
  va_end(arguments);
}

void puts(const char* text) {
  write(text);
  write("\n");
}

void gotoxy(int column, int line) { platform::move_cursor(platform::machine(), column, line); }

int getch() {
  platform::Machine& pc = platform::machine();
  if (!pc.screen.graphics()) {
    return platform::read_input_key();
  }
  platform::screenshot_at_key_wait();
  return pc.display().wait_key();
}

bool kbhit() {
  platform::Machine& pc = platform::machine();
  if (!pc.screen.graphics()) {
    return platform::input_key_waiting();
  }
  return pc.display().key_waiting();
}

IntAnswer read_int() {
  platform::Machine& pc = platform::machine();
  for (;;) {
    std::optional<std::string> line;
    std::optional<platform::Display::Line> typed;
    if (platform::input_is_terminal() && pc.screen.graphics()) {
      typed = pc.display().read_line();
    }
    if (typed) {
      if (typed->end_of_input) return {Answer::end_of_input, 0};
      line = std::move(typed->text);
    } else {
      line = platform::read_input_line();
      if (!line) return {Answer::end_of_input, 0};
      // The terminal has echoed what was typed; the emulated screen shows it too, as a
      // window would, without writing it to standard output a second time.
      if (platform::input_is_terminal()) platform::draw_text(pc, *line + "\n");
    }
    // An empty line is no answer yet, as with a formatted read that skips white space.
    if (only_blanks(*line)) continue;
    if (auto value = parse_integer(*line)) return {Answer::number, *value};
    return {Answer::not_a_number, 0};
  }
}

void clear_text_screen() {
  if (platform::output_is_terminal()) {
    mirror_to_output("\x1b[H\x1b[2J");
  }
}

}  // namespace console
