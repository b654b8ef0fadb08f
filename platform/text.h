#pragma once
// Text on the graphics screen: opaque 8-pixel-wide cells at the machine's text cursor.
#include <string_view>

#include "platform/machine.h"

namespace platform {

constexpr int text_columns = 80;

// Cell height and line count of the current graphics mode (16 and 30 in mode 18,
// 14 and 25 in mode 16).
int cell_height(const Screen& screen);
int text_lines(const Screen& screen);

// Draws `text` at the cursor and moves it: "\n" to column 1 of the next line, "\r" to
// column 1, "\b" one column back; the last column wraps to the next line, and text past
// the last line goes on the last line, which is cleared first. Nothing is drawn outside a
// graphics mode.
void draw_text(Machine& machine, std::string_view text);

// The cursor from 1-based column and line, held on the screen.
void move_cursor(Machine& machine, int column, int line);

}  // namespace platform
