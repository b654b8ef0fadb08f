#pragma once
// The column-run rule for many scans side by side, one byte lane of a vector register
// each: one place of every lane's scan at a time. The row form walks these lanes along
// neighbouring rows; the strip form (column_run_strips.h) follows the same three states
// down neighbouring columns, with a run's length counted in place of its top.
//
// Followed one scan at a time, the rule comes to this: a run found at position y ends at
// e = y+k; places y+1..e+2 are then rewritten, and no position before e+2 changes
// anything more (the one pixel kept is found again as a run of k = 2 that writes what is
// already there), so the scan next matters at position e+2, now a 0. Each lane is
// therefore idle (looking for a 0 before a non-zero value), counting a run, or clearing
// the two places after the pixel that ended it. The place before a place is taken as
// written, without the kept pixel: that is set only once its run has ended, further on.
//
// Everything here is a template over the vector's operations (Sse2Lanes below; an AVX2
// set in column_run_rule_avx2.cpp) and has internal linkage, so that a file compiled for
// another instruction set makes its own copy.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "core/column_run_rule.h"

namespace thinlab {
namespace {

// A lane's flags as a vector of 0 or 255 bytes, made from a width's own operations in the
// same way for every width.
template <class Operations>
struct WithLaneMasks : Operations {
  using O = Operations;
  using Vector = typename O::Vector;
  using Mask = Vector;
  static Mask all_lanes() { return O::every_lane(); }
  static Mask no_lanes() { return O::zero(); }
  static bool none(Mask m) { return O::all_zero(m); }
  static Mask zero_in(Vector v) { return O::equal(v, O::zero()); }
  static Mask at_most(Vector v, int level) {
    return O::equal(O::saturating_sub(v, O::splat(level)), O::zero());
  }
  static Mask above_in(Mask m, Vector v, int level) { return O::but_not(m, at_most(v, level)); }
  static Mask equal_in(Mask m, Vector v, int level) {
    return O::both(m, O::equal(v, O::splat(level)));
  }
  static Vector except(Vector v, Mask m) { return O::but_not(v, m); }  // 0 in the lanes m
  static void set_lanes(uint8_t* p, Mask m) { O::store(p, O::either(O::load(p), m)); }  // 255 in m
  static void store_lanes(uint8_t* p, Mask m, Vector v) {  // only the lanes m of v
    O::store(p, O::either(O::both(m, v), O::but_not(O::load(p), m)));
  }
};

// Sixteen lanes in an SSE2 register; the run tops in four registers of four 32-bit lanes.
struct Sse2Operations {
  using Vector = __m128i;
  static constexpr int width = 16;
  static Vector load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void store(uint8_t* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vector zero() { return _mm_setzero_si128(); }
  static Vector every_lane() { return _mm_set1_epi8(-1); }
  static Vector lanes_from(int first) {  // lanes first..15 set
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(lane, _mm_set1_epi8(static_cast<char>(first - 1)));
  }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector but_not(Vector a, Vector b) { return _mm_andnot_si128(b, a); }  // a & ~b
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector above(Vector a, int level) {  // lanes of a greater than level
    return _mm_xor_si128(
        _mm_cmpeq_epi8(_mm_subs_epu8(a, _mm_set1_epi8(static_cast<char>(level))), zero()),
        every_lane());
  }
  static Vector splat(int level) { return _mm_set1_epi8(static_cast<char>(level)); }
  static Vector saturating_add(Vector a, Vector b) { return _mm_adds_epu8(a, b); }
  static Vector saturating_sub(Vector a, Vector b) { return _mm_subs_epu8(a, b); }
  static Vector wrapping_sub(Vector a, Vector b) { return _mm_sub_epi8(a, b); }
  static Vector half_up(Vector a) { return _mm_avg_epu8(a, zero()); }  // (a + 1) / 2
  static uint32_t lanes_of(Vector mask) { return static_cast<uint32_t>(_mm_movemask_epi8(mask)); }
  static bool all_zero(Vector v) { return lanes_of(equal(v, zero())) == 0xffff; }
  static Vector lanes_when(bool set) {  // every lane or none
    return _mm_set1_epi64x(-static_cast<int64_t>(set));
  }

  struct Tops {
    __m128i part[4];
  };
  // Sets the lanes `starts` of the tops to `position`, leaving the others.
  static void record(Tops& tops, Vector starts, int64_t position) {
    const __m128i value = _mm_set1_epi32(static_cast<int32_t>(position));
    const __m128i low = _mm_unpacklo_epi8(starts, starts), high = _mm_unpackhi_epi8(starts, starts);
    const __m128i masks[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                              _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
    for (int i = 0; i < 4; ++i)
      tops.part[i] =
          _mm_or_si128(_mm_andnot_si128(masks[i], tops.part[i]), _mm_and_si128(masks[i], value));
  }
  static void read(const Tops& tops, int32_t* out) {
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + i, tops.part[i]);
  }
};
using Sse2Lanes = WithLaneMasks<Sse2Operations>;

template <class L>
struct alignas(32) LaneState {
  typename L::Vector counting, clear_two, clear_one;
  // Per lane, 32 bits: the position before the run being counted (max_image_side fits).
  typename L::Tops tops;

  bool busy() const { return !L::all_zero(L::either(counting, L::either(clear_two, clear_one))); }
};

// One place of every lane's scan: `value` at place p, `before` as written at place p-1.
// Runs start only in lanes `may_start`, and only where p <= bound; counting stops at p =
// bound whatever the value (without `near_bound` the caller knows that p < bound).
// Returns the values written at p; `ended` gets the lanes whose runs ended at p.
template <class L, bool near_bound>
inline typename L::Vector advance(LaneState<L>& state, typename L::Vector value,
                                  typename L::Vector before, typename L::Vector may_start,
                                  int64_t p, int64_t bound, uint32_t& ended) {
  using Vector = typename L::Vector;
  const Vector zero = L::zero();
  const Vector busy = L::either(state.counting, L::either(state.clear_two, state.clear_one));
  Vector starts = zero;
  if (!near_bound || p <= bound)
    starts = L::but_not(L::both(may_start, L::equal(before, zero)),
                        L::either(busy, L::equal(value, zero)));
  // Runs start at a few places of a column only: most steps have no top to record.
  if (!L::all_zero(starts)) L::record(state.tops, starts, p - 1);
  state.counting = L::either(state.counting, starts);
  // The run's pixels, the one that ended it and the two after that one all become 0.
  const Vector written = L::but_not(value, L::either(busy, starts));
  // Counting goes on past a value above the threshold while y + k < bound.
  const Vector goes_on = !near_bound || p < bound ? L::above(value, column_run_threshold) : zero;
  const Vector done = L::but_not(state.counting, goes_on);
  state.counting = L::both(state.counting, goes_on);
  state.clear_one = state.clear_two;
  state.clear_two = done;
  ended = L::lanes_of(done);
  return written;
}

// For each lane of `ended` whose run ended at place p with k = p - y >= 2 (y the place
// before the run): keep(lane, y + k/2), the place of the pixel kept.
template <class L, class Keep>
inline void keep_centres(const LaneState<L>& state, uint32_t ended, int64_t p, Keep& keep) {
  int32_t tops[L::width];
  L::read(state.tops, tops);
  for (uint32_t lanes = ended; lanes != 0; lanes &= lanes - 1) {
    const int lane = std::countr_zero(lanes);
    const int64_t k = p - tops[lane];
    if (k >= 2) keep(lane, tops[lane] + k / 2);
  }
}

}  // namespace
}  // namespace thinlab
