#pragma once
// The thinning's bit tables and their AVX-512 lookup, shared by the byte-code and the
// bit-plane forms of the sixty-four-cell thinning pass. Include it only inside a region
// built for avx512f and avx512bw: the lookup is inlined into the passes there.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "core/distance_coding_rules.h"

namespace thinlab::distance_coding::wide_lookup {

using Mask = uint64_t;

// The thinning table's rows for code 1 and for codes 2 and 3 (which delete alike) as bits,
// window code k at bit k % 8 of byte k / 8: 64 bytes each, one register.
inline constexpr std::array<std::array<uint8_t, 64>, 2> deletion_bits = [] {
  std::array<std::array<uint8_t, 64>, 2> bits{};
  for (int row = 0; row < 2; ++row)
    for (int window = 0; window < window_code_size; ++window)
      if (thinning_table[(row + 1) * window_code_size + window] != 0)
        bits[row][window / 8] |= static_cast<uint8_t>(1u << (window % 8));
  return bits;
}();

// 64 bytes looked up by a 6-bit index in each lane: byte shuffles work on sixteen, so the
// quarter that the index's top two bits name is picked from four shuffles.
class Table {
 public:
  explicit Table(const uint8_t* bytes) {
    for (int quarter = 0; quarter < 4; ++quarter)
      quarters_[quarter] = _mm512_maskz_broadcast_i32x4(
          0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * quarter)));
  }

  // `fifth_bit` and `sixth_bit`: the lanes whose index has bit 4 and bit 5 set.
  __m512i bytes(__m512i index, Mask fifth_bit, Mask sixth_bit) const {
    const __m512i low_half =
        _mm512_mask_blend_epi8(fifth_bit, _mm512_shuffle_epi8(quarters_[0], index),
                               _mm512_shuffle_epi8(quarters_[1], index));
    const __m512i high_half =
        _mm512_mask_blend_epi8(fifth_bit, _mm512_shuffle_epi8(quarters_[2], index),
                               _mm512_shuffle_epi8(quarters_[3], index));
    return _mm512_mask_blend_epi8(sixth_bit, low_half, high_half);
  }

 private:
  __m512i quarters_[4];
};

}  // namespace thinlab::distance_coding::wide_lookup
