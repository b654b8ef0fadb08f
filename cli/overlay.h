#pragma once
// A skeleton drawn in colour over a gray image, for looking at a result by eye.
#include <cstdint>
#include <vector>

#include "core/image.h"
#include "io/image_file.h"

namespace thinlab::cli {

// An owned RGB image, three bytes a pixel, rows without gaps.
struct ColorImage {
  std::vector<uint8_t> rgb;
  int64_t width = 0;
  int64_t height = 0;
  io::ColorImageView view() const { return {rgb, width, height}; }
};

// The background in gray with every skeleton pixel (non-zero) in pure red; both the same
// size. Red stands out on any gray, white paper and black ground alike.
ColorImage overlay(ConstImageView skeleton, ConstImageView background);

}  // namespace thinlab::cli
