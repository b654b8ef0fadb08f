// Column-run centre-line thinning (see the header for the rule).
#include "thin/thin_column_runs.h"

#include <cstdint>

namespace {

// A value above this continues a run; the start of a run needs only a non-zero value.
constexpr int16_t run_threshold = 10;

// Writes the net result of one counted run in column x: rows y+1..y+k+2 become 0 except
// row y+k/2, which becomes 255 (for k = 1 that row is y itself and is not written).
void rewrite_run(const imgdes& img, int x, int y, int16_t k) {
  const int kept_row = y + k / 2;
  for (int row = y + 1; row <= y + k + 2; ++row)
    setpixelgray(img, x, row, row == kept_row ? 255 : 0);
}

}  // namespace

void thin_column_runs(imgdes& img, int limit) {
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
