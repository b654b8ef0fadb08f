// The readers' shared size check, truncation wording and colour-to-gray rule.
#include "io/reader_support.h"

#include <cassert>

#include "core/error.h"

namespace thinlab::io {

// Sides equal to max_image_side and a product equal to limits.max_pixels still pass; only larger
// ones are refused.
void check_image_size(int64_t width, int64_t height, const ReadLimits& limits) {
  if (width <= 0 || height <= 0)
    throw Error("the header gives an empty image (" + std::to_string(width) + " x " +
                std::to_string(height) + " pixels)");
  // The sides are checked first, so that the product cannot overflow.
  if (width > max_image_side || height > max_image_side || width * height > limits.max_pixels)
    throw Error(std::to_string(width) + " x " + std::to_string(height) +
                " pixels exceeds the limit of " + std::to_string(limits.max_pixels) + " pixels");
}

std::string truncated_at(int64_t row) {
  return "truncated at row " + std::to_string(row);
}

// The length of `gray` sets how many pixels are converted; samples beyond width * channels are
// ignored.
void samples_to_gray(std::span<const uint8_t> samples, int channels, std::span<uint8_t> gray) {
  assert(samples.size() >= gray.size() * static_cast<size_t>(channels));
  const uint8_t* in = samples.data();
  const size_t width = gray.size();
  switch (channels) {
    case 1:
      for (size_t x = 0; x < width; ++x) gray[x] = in[x];
      break;
    case 2:
      // Gray 0 at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127, about halfway to white.
      for (size_t x = 0; x < width; ++x, in += 2) gray[x] = over_white(in[0], in[1]);
      break;
    case 3:
      for (size_t x = 0; x < width; ++x, in += 3) gray[x] = luma(in[0], in[1], in[2]);
      break;
    case 4:
      // Colour becomes gray before alpha is applied: red 255, 0, 0 at alpha 128 has luma 77, which
      // over white becomes 166.
      for (size_t x = 0; x < width; ++x, in += 4)
        gray[x] = over_white(luma(in[0], in[1], in[2]), in[3]);
      break;
    default:
      assert(false);
  }
}

}  // namespace thinlab::io
