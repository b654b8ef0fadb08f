#pragma once
// The column-run rule for sixteen scans side by side in one SSE2 register: one position
// of every lane's scan at a time. The strip form walks these lanes down sixteen columns,
// the row form along sixteen rows.
//
// Followed one scan at a time, the rule comes to this: a run found at position y ends at
// e = y+k; places y+1..e+2 are then rewritten, and no position before e+2 changes
// anything more (the one pixel kept is found again as a run of k = 2 that writes what is
// already there), so the scan next matters at position e+2, now a 0. Each lane is
// therefore idle (looking for a 0 before a non-zero value), counting a run, or clearing
// the two places after the pixel that ended it. The place before a place is taken as
// written, without the kept pixel: that is set only once its run has ended, further on.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "core/column_run_rule.h"

namespace thinlab::lanes {

constexpr int64_t width = 16;

inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline bool all_zero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff;
}

struct alignas(16) State {
  __m128i counting, clear_two, clear_one;
  // Per lane, 32 bits: the position before the run being counted (max_image_side fits).
  __m128i tops[4];

  bool busy() const {
    return !all_zero(_mm_or_si128(counting, _mm_or_si128(clear_two, clear_one)));
  }
};

// Sets the lanes `starts` of the four top vectors to `position`, leaving the others.
inline void record_tops(__m128i (&tops)[4], __m128i starts, int64_t position) {
  const __m128i value = _mm_set1_epi32(static_cast<int32_t>(position));
  const __m128i low = _mm_unpacklo_epi8(starts, starts), high = _mm_unpackhi_epi8(starts, starts);
  const __m128i masks[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                            _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
  for (int i = 0; i < 4; ++i)
    tops[i] = _mm_or_si128(_mm_andnot_si128(masks[i], tops[i]), _mm_and_si128(masks[i], value));
}

// One place of every lane's scan: `value` at place p, `before` as written at place p-1.
// Runs start only in lanes `may_start`, and only where p <= bound; counting stops at p =
// bound whatever the value. Returns the values written at p; `ended` gets the lanes whose
// runs ended at p.
inline __m128i advance(State& state, __m128i value, __m128i before, __m128i may_start, int64_t p,
                       int64_t bound, int& ended) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i busy = _mm_or_si128(state.counting, _mm_or_si128(state.clear_two, state.clear_one));
  __m128i starts = zero;
  if (p <= bound)
    starts = _mm_andnot_si128(_mm_or_si128(busy, _mm_cmpeq_epi8(value, zero)),
                              _mm_and_si128(may_start, _mm_cmpeq_epi8(before, zero)));
  record_tops(state.tops, starts, p - 1);
  state.counting = _mm_or_si128(state.counting, starts);
  // The run's pixels, the one that ended it and the two after that one all become 0.
  const __m128i written = _mm_andnot_si128(_mm_or_si128(busy, starts), value);
  // Counting goes on past a value above the threshold while y + k < bound.
  __m128i goes_on = zero;
  if (p < bound)
    goes_on = _mm_xor_si128(
        _mm_cmpeq_epi8(_mm_subs_epu8(value, _mm_set1_epi8(column_run_threshold)), zero),
        _mm_cmpeq_epi8(zero, zero));
  const __m128i done = _mm_andnot_si128(goes_on, state.counting);
  state.counting = _mm_and_si128(state.counting, goes_on);
  state.clear_one = state.clear_two;
  state.clear_two = done;
  ended = _mm_movemask_epi8(done);
  return written;
}

// For each lane of `ended` whose run ended at place p with k = p - y >= 2 (y the place
// before the run): keep(lane, y + k/2), the place of the pixel kept.
template <class Keep>
inline void keep_centres(const State& state, int ended, int64_t p, Keep keep) {
  alignas(16) int32_t tops[width];
  for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(tops) + i, state.tops[i]);
  for (unsigned lanes = static_cast<unsigned>(ended); lanes != 0; lanes &= lanes - 1) {
    const int lane = std::countr_zero(lanes);
    const int64_t k = p - tops[lane];
    if (k >= 2) keep(lane, tops[lane] + k / 2);
  }
}

}  // namespace thinlab::lanes
