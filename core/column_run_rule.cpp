// The column-run rule's strip form: sixteen columns in one SSE2 register, every strip of
// a row before the next row, so that the image is read and written once, row after row.
#include "core/column_run_rule.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

namespace thinlab {
namespace {

constexpr int64_t strip_width = 16;

inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline bool all_zero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff;
}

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

// Where a strip's columns stand in the column scan. Followed one column at a time, the
// scan comes to this: a run found at position y ends at row e = y+k; rows y+1..e+2 are
// then rewritten, and no position before e+2 changes anything more (the one pixel kept is
// found again as a run of k = 2 that writes what is already there), so the scan next
// matters at position e+2, now a 0. Each lane is therefore idle (looking for a 0 over a
// non-zero value), counting a run, or clearing the two rows under the pixel that ended
// it. The row above a row is taken as written, which is what the target holds there: the
// kept pixel of a run is set only once the run has ended, below it.
struct alignas(16) StripState {
  __m128i counting, clear_two, clear_one;
  // Per lane, 32 bits: the row above the run being counted (rows fit: max_image_side).
  __m128i tops[4];
};

// Sets the lanes `starts` of the four top vectors to `row`, leaving the others.
inline void record_tops(__m128i (&tops)[4], __m128i starts, int64_t row) {
  const __m128i value = _mm_set1_epi32(static_cast<int32_t>(row));
  const __m128i low = _mm_unpacklo_epi8(starts, starts), high = _mm_unpackhi_epi8(starts, starts);
  const __m128i lanes[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                            _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
  for (int i = 0; i < 4; ++i)
    tops[i] = _mm_or_si128(_mm_andnot_si128(lanes[i], tops[i]), _mm_and_si128(lanes[i], value));
}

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
    for (int64_t row = 0; row < end_row; ++row) {
      const uint8_t* const in = source_.row(row);
      uint8_t* const out = target_.row(row);
      const uint8_t* const above = row > 0 ? target_.row(row - 1) : row_above_;
      for (int64_t s = 0; s < full_strips_; ++s)
        step<false>(s, s * strip_width, row, in, out, above, _mm_setzero_si128());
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
    const __m128i zero = _mm_setzero_si128();
    const __m128i value = load(in + x0);
    // Background with nothing going on: nothing starts and nothing is written.
    if (!busy_[s] && all_zero(value)) return;
    StripState& state = states_[s];
    const __m128i busy =
        _mm_or_si128(state.counting, _mm_or_si128(state.clear_two, state.clear_one));
    const __m128i above = above_row ? load(above_row + x0) : zero;
    // Positions (the row above) run to bound-1; the first value counted is this row's.
    __m128i starts = zero;
    if (row <= bound_) {
      starts = _mm_andnot_si128(_mm_or_si128(busy, _mm_cmpeq_epi8(value, zero)),
                                _mm_cmpeq_epi8(above, zero));
      if constexpr (tail) starts = _mm_and_si128(starts, mine);
    }
    record_tops(state.tops, starts, row - 1);
    state.counting = _mm_or_si128(state.counting, starts);
    // The run's pixels, the one that ended it and the two under that one all become 0.
    const __m128i written = _mm_andnot_si128(_mm_or_si128(busy, starts), value);
    write<tail>(out + x0, written, mine);
    // Counting goes on past a value above the threshold while y + k < bound.
    __m128i goes_on = zero;
    if (row < bound_)
      goes_on = _mm_xor_si128(
          _mm_cmpeq_epi8(_mm_subs_epu8(value, _mm_set1_epi8(column_run_threshold)), zero),
          _mm_cmpeq_epi8(zero, zero));
    const __m128i ended = _mm_andnot_si128(goes_on, state.counting);
    state.counting = _mm_and_si128(state.counting, goes_on);
    state.clear_one = state.clear_two;
    state.clear_two = ended;
    if (const int ended_lanes = _mm_movemask_epi8(ended); ended_lanes != 0)
      keep_centres(state, x0, row, ended_lanes);
    busy_[s] =
        !all_zero(_mm_or_si128(state.counting, _mm_or_si128(state.clear_two, state.clear_one)));
  }

  // Stores `written`; a moved strip keeps the target's other lanes.
  template <bool tail>
  void write(uint8_t* out, __m128i written, __m128i mine) const {
    if constexpr (tail)
      written = _mm_or_si128(_mm_and_si128(mine, written), _mm_andnot_si128(mine, load(out)));
    store(out, written);
  }

  // Sets the kept pixel of each run that ended at `row` in the lanes `ended`: row
  // y + k/2 with k = row - y, y the row above the run's first pixel, when k >= 2. That
  // row lies above `row`: it has been written already and no later store covers it.
  void keep_centres(const StripState& state, int64_t x0, int64_t row, int ended) {
    alignas(16) int32_t tops[strip_width];
    for (int i = 0; i < 4; ++i)
      _mm_store_si128(reinterpret_cast<__m128i*>(tops) + i, state.tops[i]);
    for (unsigned lanes = static_cast<unsigned>(ended); lanes != 0; lanes &= lanes - 1) {
      const int lane = std::countr_zero(lanes);
      const int64_t x = x0 + lane;
      const int64_t y = tops[lane];
      const int64_t k = row - y;
      if (k >= 2) target_.row(y + k / 2)[x] = 255;
    }
  }

  ConstImageView source_;
  ImageView target_;
  const uint8_t* row_above_;
  bool in_place_;
  int64_t bound_;
  int64_t full_strips_;
  int64_t tail_;  // columns past the last full strip
  std::vector<StripState> states_;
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
