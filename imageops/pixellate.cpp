// Pixellation: each whole block of the area becomes the mean of its pixels.
#include <algorithm>

#include "imageops/adjust.h"
#include "imageops/imageops.h"

namespace {

constexpr int largest_block = 63;

// Mean of the size x size block at (x, y), rounded down; 63 x 63 x 255 fits in 32 bits.
uint8_t block_mean(const imgdes& img, int x, int y, int size) {
  int32_t sum = 0;
  for (int j = 0; j < size; ++j) {
    const uint8_t* row = pixel_at(img, x, y + j);
    for (int i = 0; i < size; ++i) sum += row[i];
  }
  return static_cast<uint8_t>(sum / (size * size));
}

void fill_block(const imgdes& img, int x, int y, int size, uint8_t level) {
  for (int j = 0; j < size; ++j) std::fill_n(pixel_at(img, x, y + j), size, level);
}

}  // namespace

int16_t pixellize(int16_t size, imgdes& src, imgdes& res) {
  if (check_image_area(src) != status::ok) return status::bad_area;
  const int width = area_width(src);
  const int height = area_height(src);
  if (size < 2 || size > std::min({width, height, largest_block})) return status::bad_argument;
  // The blocks are averaged in the result, so the copy gives them their source values and
  // leaves the columns and rows past the last whole block as they were in the source.
  if (const int16_t rcode = Copy_image(src, res); rcode != status::ok) return rcode;
  for (int by = 0; by + size <= height; by += size) {
    for (int bx = 0; bx + size <= width; bx += size) {
      const int x = res.stx + bx;
      const int y = res.sty + by;
      fill_block(res, x, y, size, block_mean(res, x, y, size));
    }
  }
  return status::ok;
}

int16_t pixellation(int16_t size, imgdes& src, imgdes& res) { return pixellize(size, src, res); }
