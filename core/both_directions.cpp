// The both-direction scheme: column runs down the columns and along the rows, added.
#include "core/both_directions.h"

#include <algorithm>

#include "core/column_run_rule.h"
#include "core/thinnings.h"
#include "core/transpose.h"

namespace thinlab {
namespace {

// The rows thinned each from its right end to its left: the mask turned so that its rows
// stand in columns with their right ends at the top, thinned down those columns and
// turned back. Outside the image is background, so a row's first run starts at its end.
Image thin_along_rows(ConstImageView ink) {
  const int64_t width = ink.width(), height = ink.height();
  Image rows(width, height);
  if (ink.empty()) return rows;
  // turned(y, width-1-x) = ink(x, y): written from its last row up.
  Image turned(height, width);
  transpose(ink.data(), ink.stride(), turned.row(width - 1), -turned.stride(), width, height);
  thin_column_run_strips(turned.view(), turned.view(), nullptr, width);
  transpose(turned.row(width - 1), -turned.stride(), rows.row(0), rows.view().stride(), height,
            width);
  return rows;
}

}  // namespace

Image thin_down_and_along(ConstImageView ink, int64_t margin) {
  Image sum(ink.width(), ink.height(), margin);
  thin_column_run_strips(ink, sum.view(), nullptr, ink.height());
  const Image rows = thin_along_rows(ink);
  // 255 + 255 stays 255, as the programs add images.
  for (int64_t y = 0; y < ink.height(); ++y) {
    uint8_t* const out = sum.row(y);
    const uint8_t* const in = rows.row(y);
    for (int64_t x = 0; x < ink.width(); ++x)
      out[x] = static_cast<uint8_t>(std::min(out[x] + in[x], 255));
  }
  return sum;
}

Image both_direction_thinning(ConstImageView ink, const RunOptions&) {
  return thin_down_and_along(ink);
}

}  // namespace thinlab
