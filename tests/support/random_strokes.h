#pragma once
// Two-level masks of short random strokes: many small shapes close together, so that the
// thinning and joining rules all find work.
#include <cstdint>
#include <random>

#include "core/image.h"

namespace thinlab_test {

// `strokes` strokes of up to nine pixels, each a straight step in one of the eight
// directions (or none) from a random start, cut off at the image's edge.
inline thinlab::Image random_strokes(int64_t width, int64_t height, int64_t strokes,
                                     std::mt19937& random) {
  thinlab::Image mask(width, height);
  for (int64_t s = 0; s < strokes; ++s) {
    int64_t x = static_cast<int64_t>(random() % width), y = static_cast<int64_t>(random() % height);
    const int dx = static_cast<int>(random() % 3) - 1, dy = static_cast<int>(random() % 3) - 1;
    for (int n = static_cast<int>(random() % 9);
         n >= 0 && x >= 0 && y >= 0 && x < width && y < height; --n, x += dx, y += dy)
      mask.at(x, y) = 255;
  }
  return mask;
}

}  // namespace thinlab_test
