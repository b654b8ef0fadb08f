// The eight orientations of a stored image: mirror, half turn, and rows made columns.
#include "io/orientation.h"

#include <algorithm>

namespace thinlab::io {

namespace {

void mirror_rows(ImageView image) {
  for (int64_t y = 0; y < image.height(); ++y)
    std::reverse(image.row(y), image.row(y) + image.width());
}

void flip_vertically(ImageView image) {
  for (int64_t top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(image.row(top), image.row(top) + image.width(), image.row(bottom));
}

}  // namespace

Image apply_orientation(Image stored, int orientation) {
  ImageView view = stored.view();
  switch (orientation) {
    case 2:
      mirror_rows(view);
      return stored;
    case 3:
      mirror_rows(view);
      flip_vertically(view);
      return stored;
    case 4:
      flip_vertically(view);
      return stored;
    case 5:
    case 6:
    case 7:
    case 8:
      break;
    default:
      return stored;
  }
  // Stored row r is a column of the upright image: from its left (5, 8) or its right
  // (6, 7); stored column c runs down it (5, 6) or up it (7, 8).
  const int64_t width = view.width(), height = view.height();
  const bool from_right = orientation == 6 || orientation == 7;
  const bool upward = orientation == 7 || orientation == 8;
  Image upright(height, width);
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* row = view.row(r);
    const int64_t x = from_right ? height - 1 - r : r;
    for (int64_t c = 0; c < width; ++c) upright.at(x, upward ? width - 1 - c : c) = row[c];
  }
  return upright;
}

}  // namespace thinlab::io
