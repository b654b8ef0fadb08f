// The column-run rule's strip form: sixteen columns in one SSE2 register, or thirty-two in
// an AVX2 one where the processor has it; the plain form for images narrower than that.
#include "core/column_run_rule.h"

#include <algorithm>
#include <cassert>

#include "core/column_run_avx2.h"
#include "core/column_run_strips.h"
#include "core/parallel.h"

namespace thinlab {
namespace {

// The plain form's view of a view: the row above row 0 from `above` (or background), 0
// below the last row, and writes below it dropped.
struct ViewPixels {
  ImageView image;
  const uint8_t* above;
  int get(int64_t x, int64_t y) const {
    if (y < 0) return above ? above[x] : 0;
    return y < image.height() ? image.row(y)[x] : 0;
  }
  void set(int64_t x, int64_t y, int level) const {
    if (y < image.height()) image.row(y)[x] = static_cast<uint8_t>(level);
  }
};

}  // namespace

void thin_column_run_strips_sse2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound) {
  StripThinning<Sse2Lanes>(source, target, row_above, bound).run();
}

void thin_column_run_strips(ConstImageView source, ImageView target, const uint8_t* row_above,
                            int64_t bound) {
  assert(source.width() == target.width() && source.height() == target.height());
  assert(bound >= 0);
  if (source.empty()) return;
  if (source.width() < Sse2Lanes::width) {
    // Too narrow for a strip: the plain form, on the target.
    if (source.data() != target.data()) copy_pixels(source, target);
    ViewPixels pixels{target, row_above};
    thin_column_runs_by_pixel(pixels, target.width(), -1, std::min(bound, target.height()));
    return;
  }
  if (source.width() >= avx2_strip_width && have_avx2())
    thin_column_run_strips_avx2(source, target, row_above, bound);
  else
    thin_column_run_strips_sse2(source, target, row_above, bound);
}

void thin_column_runs_in_bands(ConstImageView source, ImageView target, int threads) {
  // One wide band of whole 32-column strips a thread: a band walks every row, so narrow
  // ones would visit each row's memory page many times over.
  constexpr int64_t unit = avx2_strip_width;
  const int64_t units = (source.width() + unit - 1) / unit;
  const int64_t count = thread_count(threads);
  for_each_band(
      units, threads,
      [&](int64_t first, int64_t end) {
        const int64_t x0 = first * unit, x1 = std::min(source.width(), end * unit);
        thin_column_run_strips(source.sub(x0, 0, x1 - x0, source.height()),
                               target.sub(x0, 0, x1 - x0, target.height()), nullptr,
                               source.height());
      },
      std::max<int64_t>(8, (units + count - 1) / count));
}

}  // namespace thinlab
