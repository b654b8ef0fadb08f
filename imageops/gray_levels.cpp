// Gray-level tables: brightness, contrast stretch, histogram linearisation and scaling,
// each a 256-entry table applied through the shared table step.
#include <algorithm>
#include <array>
#include <numeric>

#include "imageops/adjust.h"
#include "imageops/imageops.h"
#include "imageops/table_ops.h"

namespace {

using GrayTable = std::array<uint8_t, 256>;

uint8_t clamp_level(int32_t level) { return static_cast<uint8_t>(std::clamp(level, 0, 255)); }

GrayTable identity_table() {
  GrayTable table;
  std::iota(table.begin(), table.end(), 0);
  return table;
}

// Half weight at both ends, so that a level holding half the pixels lands mid-way
// instead of at an end. Only the product is widened: the sums themselves fit in 32 bits
// (an area has fewer than 4048 x 32768 pixels), the product by 255 may not.
GrayTable linearize_table(std::span<const uint32_t, 256> histogram) {
  std::array<int32_t, 256> cumulative;
  cumulative[0] = static_cast<int32_t>(histogram[0] / 2);
  for (int v = 1; v < 255; ++v) cumulative[v] = cumulative[v - 1] + static_cast<int32_t>(histogram[v]);
  cumulative[255] = cumulative[254] + static_cast<int32_t>(histogram[255] / 2);
  const int64_t total = cumulative[255];
  // A total of 0 leaves nothing to share out (one pixel at an end level, or one at each).
  if (total == 0) return identity_table();
  GrayTable table;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(int64_t{cumulative[v]} * 255 / total);
  return table;
}

}  // namespace

int16_t changebright(int16_t amount, imgdes& src, imgdes& res) {
  if (amount < -255 || amount > 255) return status::bad_argument;
  GrayTable table;
  for (int v = 0; v < 256; ++v) table[v] = clamp_level(v + amount);
  return apply_table(table, src, res);
}

int16_t expandcontrast(int16_t low, int16_t high, imgdes& src, imgdes& res) {
  if (low > high) std::swap(low, high);
  if (low < 0 || high > 255) return status::bad_argument;
  GrayTable table;
  // The v <= low test comes first: with low = high it makes low itself 0, not 255, and
  // the division below is reached only when high > low.
  for (int v = 0; v < 256; ++v) {
    if (v <= low)
      table[v] = 0;
    else if (v >= high)
      table[v] = 255;
    else
      table[v] = static_cast<uint8_t>((v - low) * 255 / (high - low));
  }
  return apply_table(table, src, res);
}

int16_t histolinearize(imgdes& src, imgdes& res) {
  std::array<uint32_t, 256> histogram{};
  if (const int16_t rcode = calchisto(histogram, src); rcode != status::ok) return rcode;
  return apply_table(linearize_table(histogram), src, res);
}

int16_t multiply(int16_t factor, imgdes& src, imgdes& res) {
  if (factor < 0 || factor > 255) return status::bad_argument;
  GrayTable table;
  for (int v = 0; v < 256; ++v) table[v] = clamp_level(v * factor);
  return apply_table(table, src, res);
}

int16_t brighten(int16_t amount, imgdes& src, imgdes& res) { return changebright(amount, src, res); }
int16_t contrast_enhancement(int16_t low, int16_t high, imgdes& src, imgdes& res) {
  return expandcontrast(low, high, src, res);
}
int16_t Linearize(imgdes& src, imgdes& res) { return histolinearize(src, res); }
