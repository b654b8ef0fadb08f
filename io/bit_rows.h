#pragma once
// Rows of pixels packed one bit a pixel, the first pixel in the highest bit, as 1-bit PNG,
// Group 4 TIFF and PBM store them.
#include <bit>
#include <cstdint>
#include <cstring>

namespace thinlab::io {

static_assert(std::endian::native == std::endian::little,
              "pack_bits reads eight pixels as one little-endian word");

// Sets bits[0 .. (width + 7) / 8) from the row: a bit is 1 where the pixel is non-zero, or
// where it is zero when `ones_for_zero`; the unused low bits of the last byte are 0.
inline void pack_bits(const uint8_t* pixels, int64_t width, uint8_t* bits, bool ones_for_zero) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL, high = 0x8080808080808080ULL;
  const uint8_t flip = ones_for_zero ? 0xFF : 0x00;
  const int64_t whole = width / 8;
  for (int64_t i = 0; i < whole; ++i) {
    uint64_t eight;
    std::memcpy(&eight, pixels + 8 * i, 8);
    // The high bit of each byte set where the byte is not zero, then byte k's bit moved
    // to bit 7 - k of the top byte (pixel k is the k-th byte in memory, little-endian).
    const uint64_t set = (((eight & low7) + low7) | eight) & high;
    const uint8_t packed = static_cast<uint8_t>(((set >> 7) * 0x8040201008040201ULL) >> 56);
    bits[i] = packed ^ flip;
  }
  if (width % 8 != 0) {
    uint8_t last = 0;
    for (int64_t x = 8 * whole; x < width; ++x)
      if ((pixels[x] != 0) != ones_for_zero) last |= static_cast<uint8_t>(0x80 >> (x & 7));
    bits[whole] = last;
  }
}

}  // namespace thinlab::io
