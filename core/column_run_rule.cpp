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
// it. The row above a row is taken as written, which is what the scan would find there.
struct alignas(16) StripState {
  __m128i counting, clear_two, clear_one, above;
};

class StripThinning {
 public:
  StripThinning(ConstImageView source, ImageView target, const uint8_t* row_above, int64_t bound)
      : source_(source),
        target_(target),
        in_place_(source.data() == target.data()),
        bound_(bound),
        tops_(static_cast<size_t>(source.width())) {
    const int64_t width = source.width();
    for (int64_t x = 0; x < width; x += strip_width) {
      // A strip that would run off the row is moved left and keeps only its new columns.
      const int64_t x0 = std::min(x, width - strip_width);
      strips_.push_back({x0, lanes_from(x - x0)});
      StripState state{};
      if (row_above) state.above = load(row_above + x0);
      states_.push_back(state);
    }
  }

  void run() {
    const int64_t height = source_.height();
    // Past row bound+2 no run starts and none is cleared: those rows stay as they are.
    const int64_t end_row = std::min(height, bound_ + 3);
    for (int64_t row = 0; row < end_row; ++row) {
      const uint8_t* const in = source_.row(row);
      uint8_t* const out = target_.row(row);
      for (size_t s = 0; s < strips_.size(); ++s) step(s, row, in, out);
    }
    if (!in_place_)
      for (int64_t row = end_row; row < height; ++row)
        std::memcpy(target_.row(row), source_.row(row), static_cast<size_t>(source_.width()));
    // Runs still counted at the last row end on the background below it.
    for (size_t s = 0; s < strips_.size(); ++s) {
      StripState& state = states_[s];
      if (const int ended = _mm_movemask_epi8(state.counting); ended != 0)
        keep_centres(strips_[s].x0, height, ended);
    }
  }

 private:
  struct Strip {
    int64_t x0;    // the strip's leftmost column
    __m128i mine;  // the lanes whose columns this strip thins
  };

  void step(size_t s, int64_t row, const uint8_t* in, uint8_t* out) {
    const Strip& strip = strips_[s];
    StripState& state = states_[s];
    const __m128i zero = _mm_setzero_si128();
    const __m128i value = load(in + strip.x0);
    const __m128i busy =
        _mm_or_si128(state.counting, _mm_or_si128(state.clear_two, state.clear_one));
    // Background with nothing going on: nothing starts, nothing is written.
    if (all_zero(_mm_or_si128(value, busy))) {
      state.above = zero;
      return;
    }
    // Positions (the row above) run to bound-1; the first value counted is this row's.
    __m128i starts = zero;
    if (row <= bound_)
      starts = _mm_andnot_si128(_mm_or_si128(busy, _mm_cmpeq_epi8(value, zero)),
                                _mm_and_si128(strip.mine, _mm_cmpeq_epi8(state.above, zero)));
    if (const int started = _mm_movemask_epi8(starts); started != 0)
      for (unsigned lanes = static_cast<unsigned>(started); lanes != 0; lanes &= lanes - 1)
        tops_[static_cast<size_t>(strip.x0 + std::countr_zero(lanes))] = row - 1;
    state.counting = _mm_or_si128(state.counting, starts);
    // The run's pixels, the one that ended it and the two under that one all become 0.
    const __m128i written = _mm_andnot_si128(_mm_or_si128(busy, starts), value);
    write(strip, out + strip.x0, value, written);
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
      keep_centres(strip.x0, row, ended_lanes);
    state.above = written;
  }

  // Stores the strip's lanes of `written` where they change the target: in place where
  // they differ from the value read, into the zero-filled target where they are not 0.
  // The other lanes of a moved strip keep what the target holds.
  void write(const Strip& strip, uint8_t* out, __m128i value, __m128i written) const {
    const __m128i held = in_place_ ? value : _mm_setzero_si128();
    const __m128i same =
        _mm_cmpeq_epi8(_mm_and_si128(written, strip.mine), _mm_and_si128(held, strip.mine));
    if (_mm_movemask_epi8(same) == 0xffff) return;
    const __m128i kept = _mm_andnot_si128(strip.mine, load(out));
    store(out, _mm_or_si128(kept, _mm_and_si128(strip.mine, written)));
  }

  // Sets the kept pixel of each run that ended at `row` in the lanes `ended`: row
  // y + k/2 with k = row - y, y the row above the run's first pixel, when k >= 2. That
  // row lies above `row`: it has been written already and no later store covers it.
  void keep_centres(int64_t x0, int64_t row, int ended) {
    for (unsigned lanes = static_cast<unsigned>(ended); lanes != 0; lanes &= lanes - 1) {
      const int64_t x = x0 + std::countr_zero(lanes);
      const int64_t y = tops_[static_cast<size_t>(x)];
      const int64_t k = row - y;
      if (k >= 2) target_.row(y + k / 2)[x] = 255;
    }
  }

  ConstImageView source_;
  ImageView target_;
  bool in_place_;
  int64_t bound_;
  std::vector<int64_t> tops_;  // per column: the row above the run being counted
  std::vector<Strip> strips_;
  std::vector<StripState> states_;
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
