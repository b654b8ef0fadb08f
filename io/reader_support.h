#pragma once
// What every reader shares: the size check made before any pixel memory is taken, the
// wording of truncation errors, and the one rule that turns colour into gray.
#include <cstdint>
#include <span>
#include <string>

#include "io/image_file.h"

namespace thinlab::io {

// Throws Error when a header's size is empty or claims more than limits.max_pixels.
void check_image_size(int64_t width, int64_t height, const ReadLimits& limits);

// "truncated at row 17" (rows counted from 0, as the image's own rows).
std::string truncated_at(int64_t row);

// Gray of a colour by the Rec. 601 luma weights 0.299, 0.587, 0.114, in 8 fractional
// bits (77, 150, 29 of 256), so that white stays 255 and a gray colour keeps its level.
inline uint8_t luma(unsigned red, unsigned green, unsigned blue) {
  return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

// A gray level seen through `alpha` over white paper: transparent parts of a drawing
// are its background, which a line image has light.
inline uint8_t over_white(unsigned gray, unsigned alpha) {
  return static_cast<uint8_t>((gray * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Rows of interleaved 8-bit samples to gray: 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA.
void samples_to_gray(std::span<const uint8_t> samples, int channels, std::span<uint8_t> gray);

}  // namespace thinlab::io
