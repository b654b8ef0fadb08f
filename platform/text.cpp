// Drawing characters into the text cells of the graphics screen.
#include "platform/text.h"

#include <algorithm>
#include <span>

#include "platform/font/console_font.h"

namespace platform {
namespace {

// Writes characters as colour indices straight into the screen's rows, at a 0-based cursor that
// the Machine keeps between calls. draw_text moves the cursor for control characters and has
// draw_cell paint the others. The glyph choice, cell height and line count all depend on mode 16
// and must agree: 25 x 14 = 350 rows there, 30 x 16 = 480 otherwise.
constexpr int cell_width = 8;
constexpr uint8_t glyph_color = 15;
constexpr uint8_t background_color = 0;

std::span<const uint8_t> glyph(const Screen& screen, unsigned char code) {
  if (screen.mode() == 16) {
    return console_font_8x14[code];
  }
  return console_font_8x16[code];
}

void draw_cell(Screen& screen, int column, int line, unsigned char code) {
  std::span<const uint8_t> rows = glyph(screen, code);
  int top = line * cell_height(screen);
  int left = column * cell_width;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    auto pixels = screen.row(top + r).subspan(left, cell_width);
    for (int x = 0; x < cell_width; ++x) {
      // Bit 7 is the leftmost pixel: 0x81 lights pixels 0 and 7. Clear bits are painted too, so a
      // space erases the cell.
      pixels[x] = (rows[r] & (0x80 >> x)) ? glyph_color : background_color;
    }
  }
}

void clear_line(Screen& screen, int line) {
  int top = line * cell_height(screen);
  for (int r = 0; r < cell_height(screen); ++r) {
    std::ranges::fill(screen.row(top + r), background_color);
  }
}

}  // namespace

int cell_height(const Screen& screen) { return screen.mode() == 16 ? 14 : 16; }

int text_lines(const Screen& screen) { return screen.mode() == 16 ? 25 : 30; }

void draw_text(Machine& machine, std::string_view text) {
  Screen& screen = machine.screen;
  if (!screen.graphics()) {
    return;
  }
  TextCursor& cursor = machine.cursor;
  const int lines = text_lines(screen);
  for (char character : text) {
    switch (character) {
      case '\n':
        cursor.column = 0;
        cursor.line = std::min(cursor.line + 1, lines);
        continue;
      case '\r':
        cursor.column = 0;
        continue;
      case '\b':
        cursor.column = std::max(cursor.column - 1, 0);
        continue;
      default:
        break;
    }
    // Past the last line: the text stays on the last line and never moves the pictures.
    if (cursor.line >= lines) {
      cursor.line = lines - 1;
      clear_line(screen, cursor.line);
    }
    draw_cell(screen, cursor.column, cursor.line, static_cast<unsigned char>(character));
    // Wrapping at once keeps the column within 0 to 79 for the next draw_cell.
    if (++cursor.column == text_columns) {
      cursor.column = 0;
      cursor.line = std::min(cursor.line + 1, lines);
    }
  }
}

void move_cursor(Machine& machine, int column, int line) {
  int lines = machine.screen.graphics() ? text_lines(machine.screen) : 25;
  // Clamping comes before the step to 0-based: column 0 becomes 1, then 0, and 100 becomes 80,
  // then 79.
  machine.cursor.column = std::clamp(column, 1, text_columns) - 1;
  machine.cursor.line = std::clamp(line, 1, lines) - 1;
}

}  // namespace platform
