// The AVX2 row kernel of the 3 x 3 convolution: 32 pixels a step in 16-bit lanes, the
// nine products summed pairwise into 32 bits, so no kernel can overflow.
#include "imageops/convolution_rows.h"

// Everything below is compiled for AVX2; callers check have_avx2() first.
#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>

namespace convolution {
namespace {

struct Weights {
  __m256i pairs[5];  // (k0, k1), (k2, k3), (k4, k5), (k6, k7), (k8, 0) in 32-bit lanes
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

// Sums of the nine products for the 16 pixels from column x, in 32-bit lanes: the
// unpacked halves hold pixels 0-3 and 8-11 (low) and 4-7 and 12-15 (high), which the
// saturating pack below puts back in order.
inline __m256i quotients(const Weights& w, bool power_of_two, const uint8_t* above,
                                      const uint8_t* row, const uint8_t* below, int x) {
  const __m256i p[10] = {widen(above + x - 1), widen(above + x), widen(above + x + 1),
                         widen(row + x - 1),   widen(row + x),   widen(row + x + 1),
                         widen(below + x - 1), widen(below + x), widen(below + x + 1),
                         _mm256_setzero_si256()};
  __m256i low = _mm256_setzero_si256();
  __m256i high = _mm256_setzero_si256();
  for (int k = 0; k < 5; ++k) {
    low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(p[2 * k], p[2 * k + 1]),
                                                  w.pairs[k]));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(p[2 * k], p[2 * k + 1]),
                                                    w.pairs[k]));
  }
  // Negative sums become 0 in the pack; sums past 256 d - 1 give 255 either way.
  const __m256i clamped = _mm256_min_epu16(_mm256_packus_epi32(low, high), w.largest_sum);
  if (power_of_two) return _mm256_srl_epi16(clamped, w.shift);
  return _mm256_srl_epi16(_mm256_mulhi_epu16(clamped, w.multiplier), w.shift);
}

template <bool power_of_two>
int rows(const Weights& w, const uint8_t* above, const uint8_t* row,
                      const uint8_t* below, uint8_t* out, int width) {
  constexpr int step = 32;
  int x = 1;
  // Reads reach column x + step, which must stay inside the rows.
  for (; x + step + 1 <= width; x += step) {
    const __m256i first = quotients(w, power_of_two, above, row, below, x);
    const __m256i second = quotients(w, power_of_two, above, row, below, x + 16);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
  }
  return x;
}

}  // namespace

int convolve_row_avx2(const VectorKernel& prepared,
                                                      const uint8_t* above, const uint8_t* row,
                                                      const uint8_t* below, uint8_t* out,
                                                      int width) {
  const auto& c = prepared.coefficients;
  const Weights w{{pair(c[0], c[1]), pair(c[2], c[3]), pair(c[4], c[5]), pair(c[6], c[7]),
                   pair(c[8], 0)},
                  _mm256_set1_epi16(static_cast<int16_t>(prepared.largest_sum)),
                  _mm256_set1_epi16(static_cast<int16_t>(prepared.multiplier)),
                  _mm_cvtsi32_si128(prepared.shift)};
  if (prepared.multiplier == 0) return rows<true>(w, above, row, below, out, width);
  return rows<false>(w, above, row, below, out, width);
}

}  // namespace convolution

#pragma GCC pop_options
