// Row kernels of the point and two-image operations: the AVX2 kernels where they can
// run, then 16 pixels a step, then one at a time.
#include "imageops/fast_rows.h"

#include <emmintrin.h>

#include <cstring>

#include "imageops/cpu_features.h"

namespace fast_rows {
namespace {

constexpr int step = 16;

inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Applies a one-source vector step and its scalar twin over a row from pixel `i`.
template <class Vector, class Scalar>
inline void unary(const uint8_t* in, uint8_t* out, int width, int i, Vector vector, Scalar scalar) {
  for (; i + step <= width; i += step) store(out + i, vector(load(in + i)));
  for (; i < width; ++i) out[i] = scalar(in[i]);
}

template <class Vector, class Scalar>
inline void binary(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width, int i,
                   Vector vector, Scalar scalar) {
  for (; i + step <= width; i += step) store(out + i, vector(load(in1 + i), load(in2 + i)));
  for (; i < width; ++i) out[i] = scalar(in1[i], in2[i]);
}

}  // namespace

void threshold(const uint8_t* in, uint8_t* out, int width, uint8_t level) {
  const __m128i levels = _mm_set1_epi8(static_cast<char>(level));
  // v >= level exactly where max(v, level) == v; the comparison's mask is the 255.
  const int done = have_avx2() ? avx2::threshold(in, out, width, level) : 0;
  unary(
      in, out, width, done,
      [levels](__m128i v) { return _mm_cmpeq_epi8(_mm_max_epu8(v, levels), v); },
      [level](uint8_t v) { return static_cast<uint8_t>(v < level ? 0 : 255); });
}

void invert(const uint8_t* in, uint8_t* out, int width) {
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  const int done = have_avx2() ? avx2::invert(in, out, width) : 0;
  unary(
      in, out, width, done, [ones](__m128i v) { return _mm_xor_si128(v, ones); },
      [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
}

void lookup(std::span<const uint8_t, 256> table, const uint8_t* in, uint8_t* out, int width) {
  // Eight pixels are read as one word before any of them is written, so the row may
  // be mapped in place; the table reads are independent and overlap well.
  const uint8_t* t = table.data();
  int i = have_avx2() ? avx2::lookup(t, in, out, width) : 0;
  for (; i + 8 <= width; i += 8) {
    uint64_t v;
    std::memcpy(&v, in + i, 8);
    const uint64_t r = uint64_t{t[v & 0xFF]} | uint64_t{t[(v >> 8) & 0xFF]} << 8 |
                       uint64_t{t[(v >> 16) & 0xFF]} << 16 | uint64_t{t[(v >> 24) & 0xFF]} << 24 |
                       uint64_t{t[(v >> 32) & 0xFF]} << 32 | uint64_t{t[(v >> 40) & 0xFF]} << 40 |
                       uint64_t{t[(v >> 48) & 0xFF]} << 48 | uint64_t{t[v >> 56]} << 56;
    std::memcpy(out + i, &r, 8);
  }
  for (; i < width; ++i) out[i] = t[in[i]];
}

void add_saturated(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width) {
  const int done = have_avx2() ? avx2::add_saturated(in1, in2, out, width) : 0;
  binary(
      in1, in2, out, width, done, [](__m128i a, __m128i b) { return _mm_adds_epu8(a, b); },
      [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b > 255 ? 255 : a + b); });
}

void sub_clamped(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width) {
  const int done = have_avx2() ? avx2::sub_clamped(in1, in2, out, width) : 0;
  binary(
      in1, in2, out, width, done, [](__m128i a, __m128i b) { return _mm_subs_epu8(a, b); },
      [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(b > a ? 0 : a - b); });
}

void bit_and(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width) {
  const int done = have_avx2() ? avx2::bit_and(in1, in2, out, width) : 0;
  binary(
      in1, in2, out, width, done, [](__m128i a, __m128i b) { return _mm_and_si128(a, b); },
      [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); });
}

}  // namespace fast_rows
