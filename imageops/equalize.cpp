// Histogram equalisation by passes: pixels of crowded levels move up one level a pass
// until the histogram is flat, the passes run out, or Esc is pressed.
#include <array>

#include "imageops/adjust.h"
#include "imageops/imageops.h"
#include "imageops/row_walk.h"
#include "platform/console.h"

namespace {

constexpr int escape_key = 27;

// The flatness test samples four levels only, at 1/8 resolution; a histogram that
// matches there counts as flat.
bool looks_flat(const std::array<uint32_t, 256>& histogram) {
  const uint32_t first = histogram[0] / 8;
  return histogram[80] / 8 == first && histogram[160] / 8 == first && histogram[255] / 8 == first;
}

bool escape_pressed(const KeyPoll& poll_key) {
  const std::optional<int> key = poll_key();  // any other key is used up and ignored
  return key && *key == escape_key;
}

}  // namespace

std::optional<int> poll_console_key() {
  if (!console::kbhit()) return std::nullopt;
  return console::getch();
}

int16_t histoequalize(int16_t passes, EscapeKey escape, imgdes& src, imgdes& res,
                      const KeyPoll& poll_key) {
  if (check_image_area(res) != status::ok) return status::bad_area;
  if (passes < 0) return status::bad_argument;
  if (passes == 0) return status::not_flat;
  std::array<uint32_t, 256> histogram{};
  if (calchisto(histogram, src) != status::ok) return status::bad_area;
  if (!has_room(res, area_width(src), area_height(src))) return status::bad_area;

  const uint32_t target = static_cast<uint32_t>(area_width(src) * area_height(src)) / 256;
  for (int pass = 0; pass < passes; ++pass) {
    // Every pass reads the source afresh; only the histogram carries the earlier passes,
    // so with a separate result the pixels do not pile up the way they do in place.
    row_walk::each_row(src, res, [&histogram, target](const uint8_t* in, uint8_t* out, int width) {
      for (int i = 0; i < width; ++i) {
        uint8_t level = in[i];
        if (histogram[level] > target && level < 255) {
          --histogram[level];
          ++level;
          ++histogram[level];
        }
        out[i] = level;
      }
    });
    if (looks_flat(histogram)) return status::ok;
    if (escape == EscapeKey::stops && escape_pressed(poll_key)) return status::not_flat;
  }
  return status::not_flat;
}

int16_t Equalize(int16_t passes, imgdes& src, imgdes& res) {
  return histoequalize(passes, EscapeKey::stops, src, res);
}
