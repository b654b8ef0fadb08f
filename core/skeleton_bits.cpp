// Bit planes of a skeleton, made from its bytes sixty-four at a time with AVX-512, sixteen
// elsewhere, in row bands.
#include "core/skeleton_bits.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace thinlab {
namespace {

// Row bands of some 64 K pixels at least: fewer would cost more to hand out than to do.
int64_t least_band_rows(int64_t width) {
  return std::max<int64_t>(1, 65536 / std::max<int64_t>(1, width));
}

// A row's bits from its bytes, sixty-four a step with AVX-512, the last step's load masked
// to the row's end.
__attribute__((target("avx512f,avx512bw"))) void set_bytes_of_row_wide(const uint8_t* bytes,
                                                                       int64_t count,
                                                                       uint64_t* words) {
  int64_t x = 0;
  for (; x + 64 <= count; x += 64) {
    const __m512i v = _mm512_loadu_si512(bytes + x);
    words[x / 64] = _mm512_test_epi8_mask(v, v);
  }
  if (x < count) {
    const __m512i v = _mm512_maskz_loadu_epi8((uint64_t{1} << (count - x)) - 1, bytes + x);
    words[x / 64] = _mm512_test_epi8_mask(v, v);
  }
}

bool have_avx512bw() {
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
}

}  // namespace

uint64_t set_bytes(const uint8_t* bytes, int64_t count) {
  if (count < 64) {
    uint64_t bits = 0;
    for (int64_t i = 0; i < count; ++i) bits |= uint64_t{bytes[i] != 0} << i;
    return bits;
  }
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))}
             << (16 * part);
  }
  return ~zeros;
}

BitPlane::BitPlane(int64_t width, int64_t height)
    : width_(width),
      height_(height),
      words_per_line_((width + 2 * pad + 63) / 64),
      words_(std::make_unique_for_overwrite<uint64_t[]>(
          static_cast<size_t>((height + 2 * pad) * words_per_line_))) {
  std::memset(line(0), 0, static_cast<size_t>(pad * words_per_line_) * 8);
  std::memset(line(height + pad), 0, static_cast<size_t>(pad * words_per_line_) * 8);
}

void BitPlane::clear_pads_of_lines(int64_t first, int64_t end) {
  for (int64_t l = first; l < end; ++l) {
    uint64_t* words = line(l);
    std::fill(words, words + first_word, 0);
    std::fill(words + last_word() + 1, words + words_per_line_, 0);
  }
}

BitPlane::BitPlane(ConstImageView image, ThreadTeam& team)
    : BitPlane(image.width(), image.height()) {
  team.for_each_band(
      height_, [&](int64_t first, int64_t end) { fill_rows(image, first, end); },
      least_band_rows(width_));
}

BitPlane BitPlane::to_fill(int64_t width, int64_t height) {
  return BitPlane(width, height);
}

void BitPlane::fill_rows(ConstImageView image, int64_t first, int64_t end) {
  clear_pads_of_lines(first + pad, end + pad);
  const bool wide = have_avx512bw();
  for (int64_t y = first; y < end; ++y) {
    const uint8_t* row = image.row(y);
    // The pad is a whole word, so pixel x is bit x % 64 of word x / 64 + 1.
    uint64_t* words = line(y + pad) + first_word;
    if (wide) {
      set_bytes_of_row_wide(row, width_, words);
      continue;
    }
    for (int64_t x = 0; x < width_; x += 64)
      words[x / 64] = set_bytes(row + x, std::min<int64_t>(64, width_ - x));
  }
}

BitPlane BitPlane::shaped_like(const BitPlane& other) {
  return BitPlane(other.width_, other.height_);
}

}  // namespace thinlab
