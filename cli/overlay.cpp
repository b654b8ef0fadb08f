// The skeleton in red over a gray image.
#include "cli/overlay.h"

#include <cassert>

namespace thinlab::cli {

// Walks both images row by row and writes the colour bytes through one running pointer, which
// works because the result has no gaps between its rows. Equal sizes are checked by an assert
// alone, so the caller has to ensure them.
ColorImage overlay(ConstImageView skeleton, ConstImageView background) {
  assert(skeleton.width() == background.width() && skeleton.height() == background.height());
  ColorImage image{{}, background.width(), background.height()};
  image.rgb.resize(static_cast<size_t>(3 * image.width * image.height));
  uint8_t* out = image.rgb.data();
  for (int64_t y = 0; y < image.height; ++y) {
    const uint8_t* line = skeleton.row(y);
    const uint8_t* gray = background.row(y);
    for (int64_t x = 0; x < image.width; ++x, out += 3) {
      const bool on = line[x] != 0;
      out[0] = on ? 255 : gray[x];
      out[1] = on ? 0 : gray[x];
      out[2] = on ? 0 : gray[x];
    }
  }
  return image;
}

}  // namespace thinlab::cli
