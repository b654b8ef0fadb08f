#pragma once
// Finding the next ink or background pixel of a row eight pixels at a time: skeletons and
// masks are mostly background, and long runs of one class are skipped a word at a time.
#include <cstdint>
#include <cstring>

namespace thinlab::row_scan {

constexpr uint64_t low_bits = 0x0101010101010101ull;
constexpr uint64_t high_bits = 0x8080808080808080ull;

inline uint64_t load(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// True when one of the word's eight bytes is zero.
inline bool has_zero_byte(uint64_t word) {
  return ((word - low_bits) & ~word & high_bits) != 0;
}

// The first x from `x` on whose pixel is ink (nonzero), or width.
inline int64_t next_ink(const uint8_t* row, int64_t x, int64_t width) {
  while (x + 8 <= width && load(row + x) == 0) x += 8;
  while (x < width && row[x] == 0) ++x;
  return x;
}

// The first x from `x` on whose pixel is background (zero), or width.
inline int64_t next_background(const uint8_t* row, int64_t x, int64_t width) {
  while (x + 8 <= width && !has_zero_byte(load(row + x))) x += 8;
  while (x < width && row[x] != 0) ++x;
  return x;
}

}  // namespace thinlab::row_scan
