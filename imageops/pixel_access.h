#pragma once
// An image descriptor seen through the accessor that the core's rules take (get, set and
// the searches of the join passes), every read and write through single-pixel access, so
// that the rules see what the programs see: -1 above row 0 and anywhere off the buffer,
// and no write there.
#include <cstdint>

#include "imageops/imgdes.h"

struct PixelAccess {
  imgdes& img;
  int get(int64_t x, int64_t y) const {
    return getpixelgray(img, static_cast<int>(x), static_cast<int>(y));
  }
  void set(int64_t x, int64_t y, int level) const {
    setpixelgray(img, static_cast<int>(x), static_cast<int>(y), level);
  }
  // The first column from x to last whose value is above 0, or last + 1.
  int64_t next_set_in_row(int64_t x, int64_t y, int64_t last) const {
    while (x <= last && !(get(x, y) > 0)) ++x;
    return x;
  }
  // The first row from y up to first whose value is above 0, or first - 1.
  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) const {
    while (y >= first && !(get(x, y) > 0)) --y;
    return y;
  }
};
