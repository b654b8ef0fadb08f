// Bit planes of a skeleton: made from its bytes sixteen at a time, copied and compared
// in row bands.
#include "core/skeleton_bits.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace thinlab {
namespace {

// Bits 0 to 63 of the result: whether bytes 0 to 63 are above 0.
uint64_t set_bytes(const uint8_t* bytes) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))}
             << (16 * part);
  }
  return ~zeros;
}

// Row bands of some 64 K pixels at least: fewer would cost more to hand out than to do.
int64_t least_band_rows(int64_t width) {
  return std::max<int64_t>(1, 65536 / std::max<int64_t>(1, width));
}

}  // namespace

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

BitPlane::BitPlane(ConstImageView image, ThreadTeam& team) : BitPlane(image.width(), image.height()) {
  team.for_each_band(
      height_,
      [&](int64_t first, int64_t end) {
        clear_pads_of_lines(first + pad, end + pad);
        for (int64_t y = first; y < end; ++y) {
          const uint8_t* row = image.row(y);
          // The pad is a whole word, so pixel x is bit x % 64 of word x / 64 + 1.
          uint64_t* words = line(y + pad) + first_word;
          int64_t x = 0;
          for (; x + 64 <= width_; x += 64) words[x / 64] = set_bytes(row + x);
          uint64_t rest = 0;
          for (int64_t i = x; i < width_; ++i) rest |= uint64_t{row[i] != 0} << (i - x);
          if (x < width_) words[x / 64] = rest;
        }
      },
      least_band_rows(width_));
}

BitPlane BitPlane::shaped_like(const BitPlane& other) {
  BitPlane plane(other.width_, other.height_);
  plane.clear_pads_of_lines(pad, other.height_ + pad);
  return plane;
}

BitPlane BitPlane::copy_of(const BitPlane& other, ThreadTeam& team) {
  BitPlane plane(other.width_, other.height_);
  team.for_each_band(
      other.height_,
      [&](int64_t first, int64_t end) {
        std::memcpy(plane.line(first + pad), other.line(first + pad),
                    static_cast<size_t>((end - first) * other.words_per_line_) * 8);
      },
      least_band_rows(other.width_));
  return plane;
}

void write_changed_pixels(ImageView image, const BitPlane& before, const BitPlane& after,
                          ThreadTeam& team) {
  constexpr int64_t pad = BitPlane::pad;
  team.for_each_band(
      image.height(),
      [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) {
          const uint64_t* was = before.line(y + pad);
          const uint64_t* is = after.line(y + pad);
          uint8_t* row = image.row(y);
          for (int64_t w = BitPlane::first_word; w <= after.last_word(); ++w) {
            for (uint64_t changed = was[w] ^ is[w]; changed != 0; changed &= changed - 1) {
              const int bit = std::countr_zero(changed);
              row[64 * w + bit - pad] = (is[w] >> bit) & 1 ? 255 : 0;
            }
          }
        }
      },
      least_band_rows(image.width()));
}

}  // namespace thinlab
