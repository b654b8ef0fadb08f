// Text from the console font's glyph table; only the table is linked, not the screen.
#include "cli/text_drawing.h"

#include "platform/font/console_font.h"

namespace thinlab::cli {

void draw_text(ImageView image, int64_t x, int64_t y, std::string_view text, uint8_t ink) {
  for (const char c : text) {
    const auto& glyph = platform::console_font_8x16[static_cast<unsigned char>(c)];
    for (int64_t line = 0; line < glyph_height; ++line) {
      const int64_t row = y + line;
      if (row < 0 || row >= image.height()) continue;
      for (int64_t bit = 0; bit < glyph_width; ++bit) {
        const int64_t column = x + bit;
        if (column < 0 || column >= image.width()) continue;
        if ((glyph[static_cast<size_t>(line)] >> (7 - bit)) & 1u) image.at(column, row) = ink;
      }
    }
    x += glyph_width;
  }
}

}  // namespace thinlab::cli
