// The both-direction scheme: column runs down the columns and along the rows, added.
#include "core/both_directions.h"

#include "core/column_run_rule.h"
#include "core/thinnings.h"
#include "core/transpose.h"

namespace thinlab {
namespace {

// Adds to `sum` the rows thinned each from its right end to its left: the mask turned so
// that its rows stand in columns with their right ends at the top, thinned down those
// columns and turned back. Outside the image is background, so a row's first run starts
// at its end.
void add_rows_thinned(ConstImageView ink, ImageView sum) {
  const int64_t width = ink.width(), height = ink.height();
  if (ink.empty()) return;
  // turned(y, width-1-x) = ink(x, y): written from its last row up.
  Image turned(height, width);
  transpose(ink.data(), ink.stride(), turned.row(width - 1), -turned.stride(), width, height);
  thin_column_run_strips(turned.view(), turned.view(), nullptr, width);
  // 255 + 255 stays 255, as the programs add images.
  transpose(turned.row(width - 1), -turned.stride(), sum.data(), sum.stride(), height, width,
            Placing::saturating_add);
}

}  // namespace

Image thin_down_and_along(ConstImageView ink, int64_t margin) {
  Image sum(ink.width(), ink.height(), margin);
  thin_column_run_strips(ink, sum.view(), nullptr, ink.height());
  add_rows_thinned(ink, sum.view());
  return sum;
}

Image both_direction_thinning(ConstImageView ink, const RunOptions&) {
  return thin_down_and_along(ink);
}

}  // namespace thinlab
