#pragma once
// Row kernels of the point and two-image operations: AVX2 where the processor has it,
// SSE2 (which every x86-64 has) for the rest. `in` and `out` may be the same row, but
// must not overlap partly (row_walk.h sees to that).
#include <cstdint>
#include <span>

namespace fast_rows {

// out = 0 where in < level, 255 elsewhere.
void threshold(const uint8_t* in, uint8_t* out, int width, uint8_t level);
// out = 255 - in.
void invert(const uint8_t* in, uint8_t* out, int width);
// out = table[in].
void lookup(std::span<const uint8_t, 256> table, const uint8_t* in, uint8_t* out, int width);
// out = in1 + in2, 255 where the sum exceeds 255.
void add_saturated(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width);
// out = in1 - in2, 0 where in2 > in1.
void sub_clamped(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width);
// out = in1 & in2.
void bit_and(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width);

// The AVX2 kernels behind the ones above: each handles whole 32-pixel steps and returns
// how many pixels it did; callers check have_avx2() first.
namespace avx2 {
int threshold(const uint8_t* in, uint8_t* out, int width, uint8_t level);
int invert(const uint8_t* in, uint8_t* out, int width);
int lookup(const uint8_t* table, const uint8_t* in, uint8_t* out, int width);  // 256 entries
int add_saturated(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width);
int sub_clamped(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width);
int bit_and(const uint8_t* in1, const uint8_t* in2, uint8_t* out, int width);
}  // namespace avx2

}  // namespace fast_rows
