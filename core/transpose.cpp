// Transposition in 16 x 16 tiles with SSE2 interleaves, sixteen tiles down at a time so
// that each target row gets 256 bytes a visit and few pages are in use at once; the
// ragged edges pixel by pixel.
#include "core/transpose.h"

#include <emmintrin.h>

#include <algorithm>

namespace thinlab {
namespace {

// Turns the placing argument into a template parameter once, so that the inner loops carry no test
// of it, then splits the block into whole tiles and a right and a bottom strip. The tile and the
// pixel routines follow the same placing rule, so a pixel's result does not depend on which one
// reaches it. The areas do not overlap, which the saturating add relies on.
constexpr int64_t tile = 16;
constexpr int64_t tiles_down = 16;

// Four rounds of interleaving turn sixteen rows of sixteen bytes into sixteen columns.
template <Placing placing>
inline void transpose_tile(const uint8_t* source, int64_t source_stride, uint8_t* target,
                           int64_t target_stride) {
  __m128i r[tile];
  for (int i = 0; i < tile; ++i)
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * source_stride));
  __m128i t[tile];
  // Each inner loop moves the byte at index 16 * row + column to twice that index, the bit carried
  // out of eight coming back as bit 0. Four such moves swap row and column: row 1, column 2 goes
  // 18, 36, 72, 144, 33, which is row 2, column 1.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 8; ++i) {
      r[2 * i] = _mm_unpacklo_epi8(t[i], t[i + 8]);
      r[2 * i + 1] = _mm_unpackhi_epi8(t[i], t[i + 8]);
    }
  }
  for (int i = 0; i < tile; ++i) {
    auto* const out = reinterpret_cast<__m128i*>(target + i * target_stride);
    if constexpr (placing == Placing::replace)
      _mm_storeu_si128(out, r[i]);
    else
      _mm_storeu_si128(out, _mm_adds_epu8(_mm_loadu_si128(out), r[i]));
  }
}

template <Placing placing>
void transpose_by_pixel(const uint8_t* source, int64_t source_stride, uint8_t* target,
                        int64_t target_stride, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      uint8_t& out = target[x * target_stride + y];
      const uint8_t in = source[y * source_stride + x];
      // The sum is an int, so 200 + 100 reaches min as 300 and is stored as 255, matching
      // _mm_adds_epu8 in the tiles.
      if constexpr (placing == Placing::replace)
        out = in;
      else
        out = static_cast<uint8_t>(std::min(out + in, 255));
    }
  }
}

template <Placing placing>
void transpose_as(const uint8_t* source, int64_t source_stride, uint8_t* target,
                  int64_t target_stride, int64_t width, int64_t height) {
  const int64_t full_width = width - width % tile, full_height = height - height % tile;
  int64_t y = 0;
  // For a height of 600 the bands start at rows 0 and 256, and the next loop takes the five tile
  // rows from 512 to 591.
  for (; y + tile * tiles_down <= full_height; y += tile * tiles_down)
    for (int64_t x = 0; x < full_width; x += tile)
      for (int64_t t = 0; t < tiles_down; ++t)
        transpose_tile<placing>(source + (y + t * tile) * source_stride + x, source_stride,
                                target + x * target_stride + y + t * tile, target_stride);
  for (; y < full_height; y += tile)
    for (int64_t x = 0; x < full_width; x += tile)
      transpose_tile<placing>(source + y * source_stride + x, source_stride,
                              target + x * target_stride + y, target_stride);
  // This strip runs the full height and so includes the bottom-right corner; the next one stops at
  // full_width, or saturating_add would add the corner twice.
  transpose_by_pixel<placing>(source, source_stride, target, target_stride, full_width, width, 0,
                              height);
  transpose_by_pixel<placing>(source, source_stride, target, target_stride, 0, full_width,
                              full_height, height);
}

}  // namespace

void transpose(const uint8_t* source, int64_t source_stride, uint8_t* target, int64_t target_stride,
               int64_t width, int64_t height, Placing placing) {
  if (placing == Placing::replace)
    transpose_as<Placing::replace>(source, source_stride, target, target_stride, width, height);
  else
    transpose_as<Placing::saturating_add>(source, source_stride, target, target_stride, width,
                                          height);
}

}  // namespace thinlab
