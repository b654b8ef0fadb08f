// The histogram chart: the kit's showhisto, and draw_histogram that shows an image's
// histogram, waits for a key and restores the display.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "imageops/imageops.h"
#include "platform/console.h"
#include "platform/font/console_font.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

// Draws a 256-bar histogram chart straight into the screen's pixels, with its text taken from the
// console fonts. draw_histogram counts the pixels, sets the video mode and calls showhisto, which
// clears the screen, draws the bars and then the text lines. The text line height, 14 or 16
// pixels, also places the bars, so chart and captions move together between the two modes.
constexpr int bar_width = 2;  // 256 bars of 2 pixels: 512 pixels
constexpr int chart_left = (640 - 256 * bar_width) / 2;
constexpr int full_height_steps = 128;  // the largest count's bar
constexpr int step_pixels = 2;

struct TextCells {
  int height;  // 14 in mode 16, 16 in mode 18
};

// Draws `text` opaque from pixel column `left` on 1-based text line `line`.
void draw_string(const TextCells& cells, int left, int line, std::string_view text, uint8_t color,
                 uint8_t background) {
  platform::Screen& screen = platform::screen();
  const int top = (line - 1) * cells.height;
  for (size_t n = 0; n < text.size(); ++n) {
    // Unsigned, because a character above 127 could otherwise become a negative index into the
    // font.
    const auto code = static_cast<uint8_t>(text[n]);
    for (int r = 0; r < cells.height; ++r) {
      const uint8_t bits = cells.height == 14 ? platform::console_font_8x14[code][r]
                                              : platform::console_font_8x16[code][r];
      for (int c = 0; c < 8; ++c)
        screen.set_pixel(left + static_cast<int>(n) * 8 + c, top + r,
                         (bits & (0x80 >> c)) ? color : background);
    }
  }
}

// 80 cells of 8 pixels fill the 640 columns: 26 characters start at (640 - 208) / 2 = 216, while
// longer text starts at 0 and is cut after 80.
void draw_centred(const TextCells& cells, int line, std::string_view text, uint8_t color,
                  uint8_t background) {
  const int left = std::max(0, (640 - static_cast<int>(text.size()) * 8) / 2);
  draw_string(cells, left, line, text.substr(0, 80), color, background);
}

bool is_color(int16_t c) {
  return c >= 0 && c <= 15;
}

}  // namespace

int16_t showhisto(int16_t mode, std::span<const uint32_t, 256> table, const char* heading,
                  const char* title, int16_t bar_color, int16_t text_color,
                  int16_t background_color) {
  // Checked before anything is drawn, so a refused call leaves the screen as it was; the casts to
  // uint8_t below rely on the 0-15 range.
  if ((mode != 16 && mode != 18) || !is_color(bar_color) || !is_color(text_color) ||
      !is_color(background_color))
    return status::bad_argument;
  const TextCells cells{mode == 18 ? 16 : 14};
  const int screen_rows = mode == 18 ? 480 : 350;
  const auto text = static_cast<uint8_t>(text_color);
  const auto background = static_cast<uint8_t>(background_color);
  platform::Screen& screen = platform::screen();
  for (int y = 0; y < screen_rows; ++y) std::ranges::fill(screen.row(y), background);

  // Bars stand on the line above the scale lines (text line 21).
  const int baseline = 20 * cells.height - 1;
  const uint32_t largest = *std::ranges::max_element(table);
  // An all-zero table draws no bars, which also keeps the division below from dividing by 0.
  for (int v = 0; v < 256 && largest > 0; ++v) {
    // The product is formed in 64 bits because a count of 2^25 times 128 no longer fits in 32. The
    // division rounds down: with a largest count of 1000, a count of 300 gives 38 steps or 76
    // pixels, and a count of 7 gives no bar.
    const auto steps = static_cast<int>(uint64_t{table[v]} * full_height_steps / largest);
    for (int k = 0; k < steps * step_pixels; ++k)
      for (int c = 0; c < bar_width; ++c)
        screen.set_pixel(chart_left + v * bar_width + c, baseline - k,
                         static_cast<uint8_t>(bar_color));
  }

  draw_centred(cells, 1, heading ? heading : "", text, background);
  // Scale: the levels under their bars, then what full height means.
  for (int level : {0, 64, 128, 192, 255}) {
    const std::string label = std::to_string(level);
    // Labels start at their bar's left edge, 128 at column 320; 255 is moved two characters left,
    // from 574 to 558.
    const int left = chart_left + level * bar_width - (level == 255 ? 8 * 2 : 0);
    draw_string(cells, left, 21, label, text, background);
  }
  char scale[80];
  std::snprintf(scale, sizeof scale, "gray level 0 - 255      full height = %u pixels",
                static_cast<unsigned>(largest));
  draw_centred(cells, 22, scale, text, background);
  draw_centred(cells, 24, title ? title : "", text, background);
  screen.changed();
  return status::ok;
}

int16_t draw_histogram(imgdes& img, const char* name) {
  const std::string title = std::string("HISTOGRAM OF ") + (name ? name : "");
  std::array<uint32_t, 256> table{};
  // Counting comes before the mode change, so a bad area is reported with the display still in its
  // old mode.
  if (const int16_t rcode = calchisto(table, img); rcode != status::ok) {
    console::puts("\nError in calculating histogram");
    return rcode;
  }
  setvideomode(16);
  if (const int16_t rcode = showhisto(16, table, "", title.c_str(), 15, 7, 0);
      rcode != status::ok) {
    console::puts("\nError at showhisto()");
    return rcode;
  }
  console::getch();
  return initialize_display();
}
