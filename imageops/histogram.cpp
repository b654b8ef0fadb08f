// The histogram of an image area: the kit's calchisto.
#include <algorithm>
#include <array>

#include "imageops/imageops.h"

int16_t calchisto(std::span<uint32_t, 256> table, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  // Four partial counts let runs of equal pixels update different counters, instead of
  // each increment waiting for the one before on the same counter.
  std::array<std::array<uint32_t, 256>, 4> counts{};
  const int width = area_width(img);
  for (int y = img.sty; y <= img.endy; ++y) {
    const uint8_t* row = pixel_at(img, img.stx, y);
    int i = 0;
    for (; i + 4 <= width; i += 4) {
      ++counts[0][row[i]];
      ++counts[1][row[i + 1]];
      ++counts[2][row[i + 2]];
      ++counts[3][row[i + 3]];
    }
    for (; i < width; ++i) ++counts[0][row[i]];
  }
  for (int v = 0; v < 256; ++v)
    table[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
  return status::ok;
}
