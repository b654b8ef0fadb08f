// The strip form of the column-run rule compiled for AVX2: the lanes of
// column_run_lanes.h thirty-two to a register.
#include "core/column_run_avx2.h"

// The library headers come first, so that none of their code is compiled for AVX2.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/image.h"

// Everything from here is compiled for AVX2; callers check have_avx2() first.
#include "core/avx2_begin.h"

#include "core/column_run_lanes.h"
#include "core/column_run_strips.h"

namespace thinlab {
namespace {

// Thirty-two lanes in an AVX2 register; the run tops in four registers of eight 32-bit
// lanes, in lane order.
struct Avx2Operations {
  using Vector = __m256i;
  static constexpr int width = 32;
  static Vector load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store(uint8_t* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vector zero() { return _mm256_setzero_si256(); }
  static Vector every_lane() { return _mm256_set1_epi8(-1); }
  static Vector lanes_from(int first) {  // lanes first..31 set
    const __m256i lane =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(first - 1)));
  }
  static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static Vector but_not(Vector a, Vector b) { return _mm256_andnot_si256(b, a); }  // a & ~b
  static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector above(Vector a, int level) {  // lanes of a greater than level
    return _mm256_xor_si256(
        _mm256_cmpeq_epi8(_mm256_subs_epu8(a, _mm256_set1_epi8(static_cast<char>(level))), zero()),
        every_lane());
  }
  static Vector splat(int level) { return _mm256_set1_epi8(static_cast<char>(level)); }
  static Vector saturating_add(Vector a, Vector b) { return _mm256_adds_epu8(a, b); }
  static Vector saturating_sub(Vector a, Vector b) { return _mm256_subs_epu8(a, b); }
  static Vector wrapping_sub(Vector a, Vector b) { return _mm256_sub_epi8(a, b); }
  static Vector half_up(Vector a) { return _mm256_avg_epu8(a, zero()); }  // (a + 1) / 2
  static uint32_t lanes_of(Vector mask) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(mask));
  }
  static bool all_zero(Vector v) { return _mm256_testz_si256(v, v) != 0; }
  static Vector lanes_when(bool set) {  // every lane or none
    return _mm256_set1_epi64x(-static_cast<int64_t>(set));
  }

  struct Tops {
    __m256i part[4];
  };
  static void record(Tops& tops, Vector starts, int64_t position) {
    const __m256i value = _mm256_set1_epi32(static_cast<int32_t>(position));
    const __m128i low = _mm256_castsi256_si128(starts), high = _mm256_extracti128_si256(starts, 1);
    const __m256i masks[4] = {
        _mm256_cvtepi8_epi32(low), _mm256_cvtepi8_epi32(_mm_srli_si128(low, 8)),
        _mm256_cvtepi8_epi32(high), _mm256_cvtepi8_epi32(_mm_srli_si128(high, 8))};
    for (int i = 0; i < 4; ++i) tops.part[i] = _mm256_blendv_epi8(tops.part[i], value, masks[i]);
  }
  static void read(const Tops& tops, int32_t* out) {
    for (int i = 0; i < 4; ++i)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out) + i, tops.part[i]);
  }
};
using Avx2Lanes = WithLaneMasks<Avx2Operations>;

}  // namespace

void thin_column_run_strips_avx2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound) {
  StripThinning<Avx2Lanes>(source, target, row_above, bound).run();
}

void thin_column_runs_as_made_avx2(ImageView image, const RowMaker& make_rows) {
  StripThinning<Avx2Lanes>(image, image, nullptr, image.height(), &make_rows).run();
}

std::unique_ptr<ColumnRunChunk> make_column_run_chunk_avx2(ConstImageView source, ImageView target,
                                                           int64_t first_row, int64_t end_row) {
  return std::make_unique<StripChunk<Avx2Lanes>>(source, target, first_row, end_row);
}

}  // namespace thinlab

#include "core/avx2_end.h"

namespace thinlab {

bool have_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

}  // namespace thinlab
