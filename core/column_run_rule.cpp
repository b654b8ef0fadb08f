// The column-run rule's strip form: sixteen columns in one SSE2 register, every strip of
// a row before the next row, so that the image is read and written once, row after row.
#include "core/column_run_rule.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

#include "core/column_run_lanes.h"

namespace thinlab {
namespace {

using lanes::all_zero;
using lanes::load;
using lanes::store;
constexpr int64_t strip_width = lanes::width;

// Lanes first..15 set, the others clear.
__m128i lanes_from(int64_t first) {
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_cmpgt_epi8(lane, _mm_set1_epi8(static_cast<char>(first - 1)));
}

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

class StripThinning {
 public:
  StripThinning(ConstImageView source, ImageView target, const uint8_t* row_above, int64_t bound)
      : source_(source),
        target_(target),
        row_above_(row_above),
        in_place_(source.data() == target.data()),
        bound_(bound),
        full_strips_(source.width() / strip_width),
        tail_(source.width() % strip_width),
        states_(static_cast<size_t>(full_strips_ + (tail_ != 0))),
        busy_(states_.size(), 0) {}

  void run() {
    const int64_t height = source_.height();
    // Past row bound+2 no run starts and none is cleared: those rows stay as they are.
    const int64_t end_row = std::min(height, bound_ + 3);
    // A strip that would run off the row is moved left and thins only its new columns.
    const int64_t tail_x0 = source_.width() - strip_width;
    const __m128i tail_lanes = lanes_from(strip_width - tail_);
    const __m128i every_lane = _mm_set1_epi8(-1);
    for (int64_t row = 0; row < end_row; ++row) {
      const uint8_t* const in = source_.row(row);
      uint8_t* const out = target_.row(row);
      const uint8_t* const above = row > 0 ? target_.row(row - 1) : row_above_;
      for (int64_t s = 0; s < full_strips_; ++s)
        step<false>(s, s * strip_width, row, in, out, above, every_lane);
      if (tail_ != 0) step<true>(full_strips_, tail_x0, row, in, out, above, tail_lanes);
    }
    if (!in_place_)
      for (int64_t row = end_row; row < height; ++row)
        std::memcpy(target_.row(row), source_.row(row), static_cast<size_t>(source_.width()));
    // Runs still counted at the last row end on the background below it.
    for (size_t s = 0; s < states_.size(); ++s) {
      const int64_t x0 =
          static_cast<int64_t>(s) < full_strips_ ? static_cast<int64_t>(s) * strip_width : tail_x0;
      if (const int ended = _mm_movemask_epi8(states_[s].counting); ended != 0)
        keep_centres(states_[s], x0, height, ended);
    }
  }

 private:
  // One row of the strip whose leftmost column is x0. A moved strip (tail) thins only the
  // lanes `mine`; its other lanes keep what the target holds.
  template <bool tail>
  void step(int64_t s, int64_t x0, int64_t row, const uint8_t* in, uint8_t* out,
            const uint8_t* above_row, __m128i mine) {
    const __m128i value = load(in + x0);
    // Background with nothing going on: nothing starts and nothing is written.
    if (!busy_[s] && all_zero(value)) return;
    lanes::State& state = states_[s];
    const __m128i above = above_row ? load(above_row + x0) : _mm_setzero_si128();
    int ended = 0;
    const __m128i written = lanes::advance(state, value, above, mine, row, bound_, ended);
    write<tail>(out + x0, written, mine);
    if (ended != 0) keep_centres(state, x0, row, ended);
    busy_[s] = state.busy();
  }

  // Stores `written`; a moved strip keeps the target's other lanes.
  template <bool tail>
  void write(uint8_t* out, __m128i written, __m128i mine) const {
    if constexpr (tail)
      written = _mm_or_si128(_mm_and_si128(mine, written), _mm_andnot_si128(mine, load(out)));
    store(out, written);
  }

  // The kept pixels of the runs that ended at `row`: they lie above it, in rows written
  // already that no later store covers.
  void keep_centres(const lanes::State& state, int64_t x0, int64_t row, int ended) {
    lanes::keep_centres(state, ended, row,
                        [&](int lane, int64_t kept) { target_.row(kept)[x0 + lane] = 255; });
  }

  ConstImageView source_;
  ImageView target_;
  const uint8_t* row_above_;
  bool in_place_;
  int64_t bound_;
  int64_t full_strips_;
  int64_t tail_;  // columns past the last full strip
  std::vector<lanes::State> states_;
  std::vector<uint8_t> busy_;  // per strip: some lane counts or clears
};

}  // namespace

void thin_column_run_strips(ConstImageView source, ImageView target, const uint8_t* row_above,
                            int64_t bound) {
  assert(source.width() == target.width() && source.height() == target.height());
  assert(bound >= 0);
  if (source.empty()) return;
  if (source.width() < strip_width) {
    // Too narrow for a strip: the plain form, on the target.
    if (source.data() != target.data()) copy_pixels(source, target);
    ViewPixels pixels{target, row_above};
    thin_column_runs_by_pixel(pixels, target.width(), -1, std::min(bound, target.height()));
    return;
  }
  StripThinning(source, target, row_above, bound).run();
}

}  // namespace thinlab
