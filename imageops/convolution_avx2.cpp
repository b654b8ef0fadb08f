// The AVX2 row kernel of the 3 x 3 convolution: 32 pixels a step in 16-bit lanes. Kernels
// whose sums always fit 16 bits (the filters' all do) are summed there directly; any
// other kernel sums its products pairwise into 32 bits, so none can overflow.
#include "imageops/convolution_rows.h"

// Everything below is compiled for AVX2; callers check have_avx2() first. Only plain
// arrays and pointers are used here, so that no library template is built for AVX2.
#include "core/avx2_begin.h"

namespace convolution {
namespace {

enum class Sums { narrow, wide };       // 16-bit sums, or pairs summed into 32 bits
enum class Divide { shift, multiply };  // a power-of-two divisor, or multiply-high first

struct Weights {
  __m256i single[9];  // k0 .. k8 in every 16-bit lane
  __m256i pairs[5];   // (k0, k1), (k2, k3), (k4, k5), (k6, k7), (k8, 0) in 32-bit lanes
  __m256i largest_sum;
  __m256i multiplier;
  __m128i shift;
};

inline __m256i pair(int16_t low, int16_t high) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(low)) |
                           (static_cast<int32_t>(static_cast<uint16_t>(high)) << 16));
}

inline __m256i widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The clamped sums of the 16 pixels from column x, 0 .. 256 d - 1 in 16-bit lanes.
// Three products of one source row for the 16 pixels from column x.
inline __m256i row_sum(const __m256i* single, const uint8_t* p, int x) {
  const __m256i left = _mm256_mullo_epi16(widen(p + x - 1), single[0]);
  const __m256i centre = _mm256_mullo_epi16(widen(p + x), single[1]);
  const __m256i right = _mm256_mullo_epi16(widen(p + x + 1), single[2]);
  return _mm256_add_epi16(_mm256_add_epi16(left, centre), right);
}

// Products of two neighbouring taps summed into 32 bits, for the pixels of the low and
// high unpacked halves.
inline void add_pair(__m256i& low, __m256i& high, __m256i first, __m256i second, __m256i weights) {
  low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights));
  high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights));
}

// The clamped sums of the 16 pixels from column x, 0 .. 256 d - 1 in 16-bit lanes.
template <Sums sums>
inline __m256i clamped_sums(const Weights& w, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, int x) {
  if constexpr (sums == Sums::narrow) {
    // The order of 16-bit additions does not matter: no partial sum can wrap when the
    // whole kernel's range fits.
    __m256i sum = _mm256_add_epi16(row_sum(w.single, above, x), row_sum(w.single + 3, row, x));
    sum = _mm256_add_epi16(sum, row_sum(w.single + 6, below, x));
    sum = _mm256_max_epi16(sum, _mm256_setzero_si256());
    return _mm256_min_epi16(sum, w.largest_sum);
  } else {
    // The unpacked halves hold pixels 0-3 and 8-11 (low) and 4-7 and 12-15 (high);
    // the saturating pack puts them back in order and turns negative sums into 0.
    const __m256i zero = _mm256_setzero_si256();
    __m256i low = zero;
    __m256i high = zero;
    add_pair(low, high, widen(above + x - 1), widen(above + x), w.pairs[0]);
    add_pair(low, high, widen(above + x + 1), widen(row + x - 1), w.pairs[1]);
    add_pair(low, high, widen(row + x), widen(row + x + 1), w.pairs[2]);
    add_pair(low, high, widen(below + x - 1), widen(below + x), w.pairs[3]);
    add_pair(low, high, widen(below + x + 1), zero, w.pairs[4]);
    return _mm256_min_epu16(_mm256_packus_epi32(low, high), w.largest_sum);
  }
}

template <Sums sums, Divide divide>
inline __m256i quotients(const Weights& w, const uint8_t* above, const uint8_t* row,
                         const uint8_t* below, int x) {
  const __m256i clamped = clamped_sums<sums>(w, above, row, below, x);
  if constexpr (divide == Divide::shift) return _mm256_srl_epi16(clamped, w.shift);
  return _mm256_srl_epi16(_mm256_mulhi_epu16(clamped, w.multiplier), w.shift);
}

// One step: the 32 pixels from column x, packed back to bytes in order.
template <Sums sums, Divide divide>
inline void step_at(const Weights& w, const uint8_t* above, const uint8_t* row,
                    const uint8_t* below, uint8_t* out, int x) {
  const __m256i first = quotients<sums, divide>(w, above, row, below, x);
  const __m256i second = quotients<sums, divide>(w, above, row, below, x + 16);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
}

template <Sums sums, Divide divide>
int rows(const Weights& w, const uint8_t* above, const uint8_t* row, const uint8_t* below,
         uint8_t* out, int width) {
  constexpr int step = 32;
  // Columns 1 .. width - 2 are computed; a step reads up to column x + step.
  if (width < step + 2) return 1;
  int x = 1;
  for (; x + step + 1 <= width; x += step) step_at<sums, divide>(w, above, row, below, out, x);
  // The last step ends at column width - 2, overlapping the one before: the source rows
  // are apart from `out`, so the columns written twice get the same values.
  if (x < width - 1) step_at<sums, divide>(w, above, row, below, out, width - 1 - step);
  return width - 1;
}

}  // namespace

int convolve_row_avx2(const VectorKernel& prepared, const uint8_t* above, const uint8_t* row,
                      const uint8_t* below, uint8_t* out, int width) {
  const auto& c = prepared.coefficients;
  Weights w{};
  for (int k = 0; k < 9; ++k) w.single[k] = _mm256_set1_epi16(c[k]);
  for (int k = 0; k < 4; ++k) w.pairs[k] = pair(c[2 * k], c[2 * k + 1]);
  w.pairs[4] = pair(c[8], 0);
  w.largest_sum = _mm256_set1_epi16(static_cast<int16_t>(prepared.largest_sum));
  w.multiplier = _mm256_set1_epi16(static_cast<int16_t>(prepared.multiplier));
  w.shift = _mm_cvtsi32_si128(prepared.shift);
  const bool shift_only = prepared.multiplier == 0;
  if (prepared.narrow_sums) {
    return shift_only ? rows<Sums::narrow, Divide::shift>(w, above, row, below, out, width)
                      : rows<Sums::narrow, Divide::multiply>(w, above, row, below, out, width);
  }
  return shift_only ? rows<Sums::wide, Divide::shift>(w, above, row, below, out, width)
                    : rows<Sums::wide, Divide::multiply>(w, above, row, below, out, width);
}

}  // namespace convolution

#include "core/avx2_end.h"
