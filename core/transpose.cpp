// Transposition in 16 x 16 tiles with SSE2 interleaves; the ragged edges pixel by pixel.
#include "core/transpose.h"

#include <emmintrin.h>

namespace thinlab {
namespace {

constexpr int64_t tile = 16;

// Four rounds of interleaving turn sixteen rows of sixteen bytes into sixteen columns.
void transpose_tile(const uint8_t* source, int64_t source_stride, uint8_t* target,
                    int64_t target_stride) {
  __m128i r[tile];
  for (int i = 0; i < tile; ++i)
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * source_stride));
  __m128i t[tile];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
    t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
  }
  for (int i = 0; i < 8; ++i) {
    r[2 * i] = _mm_unpacklo_epi8(t[i], t[i + 8]);
    r[2 * i + 1] = _mm_unpackhi_epi8(t[i], t[i + 8]);
  }
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
    t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
  }
  for (int i = 0; i < 8; ++i) {
    r[2 * i] = _mm_unpacklo_epi8(t[i], t[i + 8]);
    r[2 * i + 1] = _mm_unpackhi_epi8(t[i], t[i + 8]);
  }
  for (int i = 0; i < tile; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * target_stride), r[i]);
}

void transpose_by_pixel(const uint8_t* source, int64_t source_stride, uint8_t* target,
                        int64_t target_stride, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) target[x * target_stride + y] = source[y * source_stride + x];
}

}  // namespace

void transpose(const uint8_t* source, int64_t source_stride, uint8_t* target, int64_t target_stride,
               int64_t width, int64_t height) {
  const int64_t full_width = width - width % tile, full_height = height - height % tile;
  for (int64_t y = 0; y < full_height; y += tile)
    for (int64_t x = 0; x < full_width; x += tile)
      transpose_tile(source + y * source_stride + x, source_stride, target + x * target_stride + y,
                     target_stride);
  transpose_by_pixel(source, source_stride, target, target_stride, full_width, width, 0, height);
  transpose_by_pixel(source, source_stride, target, target_stride, 0, full_width, full_height,
                     height);
}

}  // namespace thinlab
