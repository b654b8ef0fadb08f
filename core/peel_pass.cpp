// The in-place peel pass shared by the any-size rawpeel and gridpeel thinnings.
#include "core/peel_pass.h"

#include <algorithm>
#include <cstring>

namespace thinlab {

Image peel_cells(ConstImageView ink) {
  Image cells(ink.width(), ink.height(), 1);
  for (int64_t y = 0; y < ink.height(); ++y) {
    const uint8_t* from = ink.row(y);
    uint8_t* to = cells.row(y);
    for (int64_t x = 0; x < ink.width(); ++x) to[x] = from[x] != 0 ? 1 : 0;
  }
  return cells;
}

bool peel_pass(ImageView cells, const PeelTable& table) {
  const int64_t stride = cells.stride();
  const int64_t width = cells.width();
  bool cleared = false;
  for (int64_t y = 0; y < cells.height(); ++y) {
    uint8_t* centre = cells.row(y);
    const uint8_t* above = centre - stride;
    const uint8_t* below = centre + stride;
    // Column x's three cells as the three bits of one column of a window code.
    const auto column = [&](int64_t x) {
      return unsigned{above[x]} | unsigned{centre[x]} << 1 | unsigned{below[x]} << 2;
    };
    for (int64_t start = 0; start < width; start += 8) {
      const int64_t end = std::min(start + 8, width);
      // Eight background centres in a row: clearing them would change nothing.
      if (end - start == 8) {
        uint64_t eight;
        std::memcpy(&eight, centre + start, sizeof eight);
        if (eight == 0) continue;
      }
      unsigned code = column(start - 1) | column(start) << 3;
      for (int64_t x = start; x < end; ++x) {
        code |= column(x + 1) << 6;
        if (centre[x] != 0 && table[code]) {
          centre[x] = 0;
          code &= ~(1u << window_bit(0, 0));
          cleared = true;
        }
        code >>= 3;
      }
    }
  }
  return cleared;
}

Image skeleton_of(ConstImageView cells) {
  Image skeleton(cells.width(), cells.height());
  for (int64_t y = 0; y < cells.height(); ++y) {
    const uint8_t* from = cells.row(y);
    uint8_t* to = skeleton.row(y);
    for (int64_t x = 0; x < cells.width(); ++x) to[x] = from[x] != 0 ? 255 : 0;
  }
  return skeleton;
}

}  // namespace thinlab
