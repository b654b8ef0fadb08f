// The 3 x 3 low-pass over any-size images, rows at a time in forms the compiler vectorises.
#include "core/lowpass.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "core/parallel.h"

namespace thinlab {
namespace {

// floor(s / 9) for every sum of nine bytes (0 to 2295) as one multiply and shift.
constexpr uint32_t ninth_multiplier = 7282;

constexpr bool ninth_is_exact() {
  for (uint32_t sum = 0; sum <= 9 * 255; ++sum)
    if (((sum * ninth_multiplier) >> 16) != sum / 9) return false;
  return true;
}
static_assert(ninth_is_exact());

// Sums of the three rows, one more column on each side holding the edge column's sum.
void column_sums(const uint8_t* above, const uint8_t* row, const uint8_t* below, int64_t width,
                 uint16_t* sums) {
  for (int64_t x = 0; x < width; ++x)
    sums[x + 1] = static_cast<uint16_t>(above[x] + row[x] + below[x]);
  sums[0] = sums[1];
  sums[width + 1] = sums[width];
}

// In 16-bit lanes: the sum of nine bytes fits, and the multiply keeps the high half.
void mean_row(const uint16_t* sums, int64_t width, uint8_t* out) {
  for (int64_t x = 0; x < width; ++x) {
    const uint16_t sum = static_cast<uint16_t>(sums[x] + sums[x + 1] + sums[x + 2]);
    out[x] = static_cast<uint8_t>((uint32_t{sum} * ninth_multiplier) >> 16);
  }
}

}  // namespace

// Outside the image the nearest edge pixel is repeated, so every pixel, the border too,
// is the mean of nine values and any size (1 x 1 included) is smoothed alike.
Image lowpass_3x3(ConstImageView gray, int threads) {
  Image result = Image::for_overwrite(gray.width(), gray.height());  // the pass sets every pixel
  lowpass_3x3(gray, result.view(), threads);
  return result;
}

void lowpass_3x3(ConstImageView gray, ImageView out, int threads) {
  assert(gray.width() == out.width() && gray.height() == out.height());
  if (gray.empty()) return;
  const int64_t width = gray.width();
  const int64_t last = gray.height() - 1;
  const auto rows = [&](int64_t first, int64_t end) {
    std::vector<uint16_t> sums(static_cast<size_t>(width) + 2);
    for (int64_t y = first; y < end; ++y) {
      column_sums(gray.row(std::max<int64_t>(y - 1, 0)), gray.row(y),
                  gray.row(std::min(y + 1, last)), width, sums.data());
      mean_row(sums.data(), width, out.row(y));
    }
  };
  // Bands of some 64 K pixels at least: fewer would cost more to hand out than to do.
  for_each_band(gray.height(), threads, rows, std::max<int64_t>(1, 65536 / width));
}

}  // namespace thinlab
