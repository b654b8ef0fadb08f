#pragma once
// Row kernels of the 3 x 3 convolution: the plain rule, and a vector path that gives the
// same bytes for every kernel. Both write columns 1 to width - 2 of `out` from three
// source rows that never overlap `out`.
#include <array>
#include <cstdint>
#include <span>

namespace convolution {

// The plain rule for one pixel: the nine products summed in 32 bits in kernel order, C
// division (truncation toward zero) by the signed divisor, clamped to 0-255.
inline uint8_t plain_pixel(std::span<const int8_t, 10> kernel, const uint8_t* above,
                           const uint8_t* row, const uint8_t* below, int x) {
  int32_t sum = 0;
  sum += kernel[0] * above[x - 1];
  sum += kernel[1] * above[x];
  sum += kernel[2] * above[x + 1];
  sum += kernel[3] * row[x - 1];
  sum += kernel[4] * row[x];
  sum += kernel[5] * row[x + 1];
  sum += kernel[6] * below[x - 1];
  sum += kernel[7] * below[x];
  sum += kernel[8] * below[x + 1];
  const int32_t q = sum / kernel[9];
  return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

// The kernel rewritten for the vector path. With the divisor made positive (negating the
// coefficients too gives the same quotient), a negative sum always ends as 0 and a sum
// of 256 x divisor or more as 255, so the sum can be clamped to 0 .. 256 d - 1 first
// and fits 16 unsigned bits; the truncating division of such a value is then an exact
// multiply-high and shift (exhaustively checked in the tests).
struct VectorKernel {
  int16_t coefficients[9];  // a plain array: the AVX2 file uses no library templates
  uint16_t largest_sum;     // 256 d - 1
  uint16_t multiplier;      // 0: divide by shifting alone (d a power of two)
  int shift;
  bool narrow_sums;  // every sum lies within -32768 .. 32767
};

constexpr VectorKernel vector_kernel(std::span<const int8_t, 10> kernel) {
  const int sign = kernel[9] < 0 ? -1 : 1;
  const int divisor = sign * kernel[9];  // 1 to 128
  VectorKernel prepared{};
  int positive = 0;
  int negative = 0;
  for (int k = 0; k < 9; ++k) {
    prepared.coefficients[k] = static_cast<int16_t>(sign * kernel[k]);
    (prepared.coefficients[k] > 0 ? positive : negative) += prepared.coefficients[k];
  }
  prepared.narrow_sums = positive * 255 <= 32767 && negative * 255 >= -32768;
  prepared.largest_sum = static_cast<uint16_t>(256 * divisor - 1);
  int bits = 0;  // ceil(log2(divisor))
  while ((1 << bits) < divisor) ++bits;
  if ((1 << bits) == divisor) {
    prepared.multiplier = 0;
    prepared.shift = bits;
  } else {
    // M = ceil(2^(16 + s) / d) with s = bits - 1 lies in (2^15, 2^16); its error stays
    // below what a numerator under 256 d can turn into a wrong quotient.
    prepared.shift = bits - 1;
    const uint32_t scale = uint32_t{1} << (16 + prepared.shift);
    prepared.multiplier = static_cast<uint16_t>((scale + divisor - 1) / divisor);
  }
  return prepared;
}

// The quotient of a clamped sum as the vector path forms it.
constexpr uint32_t vector_quotient(const VectorKernel& prepared, uint32_t clamped_sum) {
  if (prepared.multiplier == 0) return clamped_sum >> prepared.shift;
  return ((clamped_sum * prepared.multiplier) >> 16) >> prepared.shift;
}

// Computes columns 1 .. end - 1 of `out` for some end <= width - 1 and returns that end
// (all of them unless the row is too short for one vector step); the caller finishes
// the rest with plain_pixel. Needs AVX2 (have_avx2 in cpu_features.h).
int convolve_row_avx2(const VectorKernel& prepared, const uint8_t* above, const uint8_t* row,
                      const uint8_t* below, uint8_t* out, int width);

}  // namespace convolution
