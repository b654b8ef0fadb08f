#pragma once
// The column-run rule's plain form on a copy of a mask, background above and below: the
// reference the fast forms of the column-run schemes are checked against.
#include <cstdint>

#include "core/column_run_rule.h"
#include "core/image.h"

namespace thinlab_test {

// The plain form's view of an image: background outside it, writes there dropped.
struct BackgroundOutside {
  thinlab::ImageView image;
  int get(int64_t x, int64_t y) const { return y >= 0 && y < image.height() ? image.row(y)[x] : 0; }
  void set(int64_t x, int64_t y, int level) const {
    if (y >= 0 && y < image.height()) image.row(y)[x] = static_cast<uint8_t>(level);
  }
};

inline thinlab::Image plain_column_runs(thinlab::ConstImageView ink) {
  thinlab::Image result = thinlab::Image::copy_of(ink);
  BackgroundOutside pixels{result.view()};
  thinlab::thin_column_runs_by_pixel(pixels, result.width(), -1, result.height());
  return result;
}

}  // namespace thinlab_test
