// AVX2 versions of the point and two-image row kernels: 32 pixels a step, then the
// SSE2 kernels for the rest; the table lookup done with byte shuffles.
#include "imageops/fast_rows.h"

// Everything below is compiled for AVX2; fast_rows.cpp calls it only after have_avx2().
// Only plain arrays and pointers are used here, so that no library template is built
// for AVX2 in this file.
#include "core/avx2_begin.h"

namespace fast_rows::avx2 {
namespace {

constexpr int step = 32;

inline __m256i load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace

// Plain loops rather than lambdas: a lambda's body is not compiled for the target above.
int threshold(const uint8_t* in, uint8_t* out, int width, uint8_t level) {
  const __m256i levels = _mm256_set1_epi8(static_cast<char>(level));
  int i = 0;
  for (; i + step <= width; i += step) {
    const __m256i v = load(in + i);
    store(out + i, _mm256_cmpeq_epi8(_mm256_max_epu8(v, levels), v));
  }
  return i;
}

int invert(const uint8_t* in, uint8_t* out, int width) {
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  int i = 0;
  for (; i + step <= width; i += step) store(out + i, _mm256_xor_si256(load(in + i), ones));
  return i;
}

int add_saturated(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width) {
  int i = 0;
  for (; i + step <= width; i += step)
    store(out + i, _mm256_adds_epu8(load(in1 + i), load(in2 + i)));
  return i;
}

int sub_clamped(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width) {
  int i = 0;
  for (; i + step <= width; i += step)
    store(out + i, _mm256_subs_epu8(load(in1 + i), load(in2 + i)));
  return i;
}

int bit_and(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width) {
  int i = 0;
  for (; i + step <= width; i += step)
    store(out + i, _mm256_and_si256(load(in1 + i), load(in2 + i)));
  return i;
}

// A byte shuffle looks up 16 entries at once and gives 0 where the index has bit 7 set.
// For v below 128, index v - 16 k has bit 7 clear exactly for k up to v's high nibble
// (k = 0 .. 7), with v's low nibble below; so XOR-ing the shuffles of the differences
// of neighbouring 16-entry slices telescopes to slice[v >> 4][v & 15]. The upper half of
// the table is done the same way on v - 128, and bit 7 of v picks the half.
int lookup(const uint8_t* table, const uint8_t* in, uint8_t* out, int width) {
  __m256i slices[16];  // differences of neighbouring slices within each half
  for (int k = 0; k < 16; ++k) {
    alignas(16) uint8_t slice[16];
    for (int i = 0; i < 16; ++i) {
      const int previous = (k % 8 == 0) ? 0 : table[16 * (k - 1) + i];
      slice[i] = static_cast<uint8_t>(table[16 * k + i] ^ previous);
    }
    slices[k] =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(slice)));
  }
  const __m256i sixteen = _mm256_set1_epi8(16);
  const __m256i upper_bit = _mm256_set1_epi8(static_cast<char>(0x80));
  int i = 0;
  for (; i + step <= width; i += step) {
    const __m256i v = load(in + i);
    __m256i index_low = v;
    __m256i index_high = _mm256_xor_si256(v, upper_bit);
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      low = _mm256_xor_si256(low, _mm256_shuffle_epi8(slices[k], index_low));
      high = _mm256_xor_si256(high, _mm256_shuffle_epi8(slices[8 + k], index_high));
      index_low = _mm256_sub_epi8(index_low, sixteen);
      index_high = _mm256_sub_epi8(index_high, sixteen);
    }
    store(out + i, _mm256_blendv_epi8(low, high, v));
  }
  return i;
}

}  // namespace fast_rows::avx2

#include "core/avx2_end.h"
