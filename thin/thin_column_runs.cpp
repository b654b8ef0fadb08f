// Column-run centre-line thinning (see the header for the rule), in its plain form
// through pixel access and in a fast form over the buffer's rows.
#include "thin/thin_column_runs.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// A value above this continues a run; the start of a run needs only a non-zero value.
constexpr int16_t run_threshold = 10;

// Writes the net result of one counted run in column x: rows y+1..y+k+2 become 0 except
// row y+k/2, which becomes 255 (for k = 1 that row is y itself and is not written).
void rewrite_run(imgdes& img, int x, int y, int16_t k) {
  const int kept_row = y + k / 2;
  for (int row = y + 1; row <= y + k + 2; ++row)
    setpixelgray(img, x, row, row == kept_row ? 255 : 0);
}

// True when every pixel that the thinning can reach, columns 0..limit-1 and rows
// 0..limit+2, lies in the buffer: then pixel access can neither fail nor be refused.
bool buffer_holds_reach(const imgdes& img, int limit) {
  return img.ibuff && limit > 0 && img.iwidth <= max_image_width && img.iwidth >= limit &&
         img.ilength >= limit + 3;
}

// One counted run in column x from position y, straight on the buffer, clearing each
// row as soon as it has been counted so that the column is walked once. The net result
// is that of rewrite_run.
void thin_run_in_buffer(uint8_t* column, int width, int y, int limit) {
  uint8_t* cell = column + static_cast<int32_t>(y + 1) * width;  // always row y+k
  int16_t a2 = *cell;
  int16_t k = 1;
  while (a2 > run_threshold && y + k < limit) {
    *cell = 0;
    cell += width;
    a2 = *cell;
    ++k;
  }
  cell[0] = 0;  // the pixel that ended the run and the two rows under it
  cell[width] = 0;
  cell[2 * width] = 0;
  if (k >= 2) column[static_cast<int32_t>(y + k / 2) * width] = 255;
}

// High bit of each byte of `v` that is 0, without false hits from neighbouring bytes.
constexpr uint64_t low_seven_bits = 0x7f7f7f7f7f7f7f7fULL;
constexpr uint64_t zero_bytes(uint64_t v) {
  return ~(((v & low_seven_bits) + low_seven_bits) | v | low_seven_bits);
}

// Eight pixels with the leftmost in the lowest byte, whatever the machine's byte order.
uint64_t load_eight(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The same thinning straight on the buffer. Columns never touch one another, so
// visiting the positions row by row (all x of row y, then row y+1) gives exactly the
// image that the column-by-column scan gives, while the run starts (a 0 over a non-zero
// value) are found eight columns at a time in memory order. A run found in column x
// rewrites only column x, so the starts found for the other columns of the row still hold.
// Eight-byte reads past column limit-1 stay inside the buffer: row y+2 exists.
void thin_rows_in_buffer(imgdes& img, int limit) {
  const int width = img.iwidth;
  uint8_t* const pixels = img.ibuff.get();
  for (int y = 0; y < limit; ++y) {
    const uint8_t* const row = pixels + static_cast<int32_t>(y) * width;
    for (int x0 = 0; x0 < limit; x0 += 8) {
      uint64_t starts =
          zero_bytes(load_eight(row + x0)) & ~zero_bytes(load_eight(row + width + x0));
      if (limit - x0 < 8) starts &= (uint64_t{1} << (8 * (limit - x0))) - 1;
      while (starts != 0) {
        const int x = x0 + std::countr_zero(starts) / 8;
        starts &= starts - 1;
        thin_run_in_buffer(pixels + x, width, y, limit);
      }
    }
  }
}

}  // namespace

void thin_column_runs_by_pixel(imgdes& img, int limit) {
  for (int x = 0; x < limit; ++x) {
    for (int y = 0; y < limit; ++y) {
      const int16_t a1 = getpixelgray(img, x, y);
      int16_t a2 = getpixelgray(img, x, y + 1);
      if (a1 != 0 || a2 == 0) continue;
      int16_t k = 1;
      while (a2 > run_threshold && y + k < limit) {
        a2 = getpixelgray(img, x, y + k + 1);
        ++k;
      }
      rewrite_run(img, x, y, k);
    }
  }
}

void thin_column_runs(imgdes& img, int limit) {
  if (buffer_holds_reach(img, limit))
    thin_rows_in_buffer(img, limit);
  else
    thin_column_runs_by_pixel(img, limit);
}
