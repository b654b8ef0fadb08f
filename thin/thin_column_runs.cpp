// Column-run centre-line thinning (see the header for the rule), in its plain form
// through pixel access and in a fast form over the buffer's rows.
#include "thin/thin_column_runs.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// A value above this continues a run; the start of a run needs only a non-zero value.
constexpr int16_t run_threshold = 10;

// Writes the net result of one counted run in column x: rows y+1..y+k+2 become 0 except
// row y+k/2, which becomes 255 (for k = 1 that row is y itself and is not written).
void rewrite_run(imgdes& img, int x, int y, int16_t k) {
  const int kept_row = y + k / 2;
  for (int row = y + 1; row <= y + k + 2; ++row)
    setpixelgray(img, x, row, row == kept_row ? 255 : 0);
}

// The fast form thins sixteen neighbouring columns at once, one SSE2 register a row.
constexpr int strip_width = 16;

// True when every pixel that the thinning can reach, columns 0..limit-1 and rows
// 0..limit+2, lies in the buffer, and a row holds at least one strip: then the fast form
// can neither leave the buffer nor meet a pixel that pixel access would refuse.
bool buffer_holds_reach(const imgdes& img, int limit) {
  return img.ibuff && limit > 0 && img.iwidth <= max_image_width && img.iwidth >= limit &&
         img.iwidth >= strip_width && img.ilength >= limit + 3;
}

inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Lanes first..end-1 set, the others clear.
__m128i lanes_between(int first, int end) {
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_and_si128(_mm_cmpgt_epi8(lane, _mm_set1_epi8(static_cast<char>(first - 1))),
                       _mm_cmplt_epi8(lane, _mm_set1_epi8(static_cast<char>(end))));
}

// Sets the kept pixel of each run that ended at `row` in the lanes of `ended`: row
// y + k/2 with k = row - y, y the row above the run's first pixel (tops), when k >= 2.
// That row lies above `row`: it has been written back already and no later store covers it.
void keep_centres(uint8_t* strip, int width, int row, int ended, __m128i run_tops) {
  alignas(16) uint8_t tops[strip_width];
  store(tops, run_tops);
  for (unsigned lanes = static_cast<unsigned>(ended); lanes != 0; lanes &= lanes - 1) {
    const int lane = std::countr_zero(lanes);
    const int y = tops[lane];
    const int k = row - y;
    if (k >= 2) strip[static_cast<int32_t>(y + k / 2) * width + lane] = 255;
  }
}

// Thins the columns of lanes `mine` of the strip whose leftmost column is `strip`, going
// down the rows once with every lane's place in the column scan held in masks.
//
// The column scan, followed one column at a time, comes to this: a run found at position
// y ends at row e = y+k; rows y+1..e+2 are then rewritten, and no position before e+2
// changes anything more (the one pixel kept is found again as a run of k = 2 that writes
// what is already there), so the scan next matters at position e+2, now a 0. Each lane is
// therefore idle (looking for a 0 over a non-zero value), counting a run, or clearing
// the two rows under the pixel that ended it. Every row is read and written back once;
// the row above a row is taken as written, which is what the scan would find there.
void thin_strip(uint8_t* strip, int width, int limit, __m128i mine) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i all = _mm_cmpeq_epi8(zero, zero);
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(run_threshold));
  __m128i above = load(strip);  // row 0 is only read
  __m128i counting = zero, clear_two = zero, clear_one = zero, run_tops = zero;
  for (int row = 1; row <= limit + 2; ++row) {
    uint8_t* const line = strip + static_cast<int32_t>(row) * width;
    const __m128i value = load(line);
    const __m128i busy = _mm_or_si128(counting, _mm_or_si128(clear_two, clear_one));
    // Positions (row above) run to limit-1; the first value counted is this row's.
    __m128i starts = zero;
    if (row <= limit)
      starts = _mm_andnot_si128(_mm_or_si128(busy, _mm_cmpeq_epi8(value, zero)),
                                _mm_and_si128(mine, _mm_cmpeq_epi8(above, zero)));
    run_tops = _mm_or_si128(_mm_andnot_si128(starts, run_tops),
                            _mm_and_si128(starts, _mm_set1_epi8(static_cast<char>(row - 1))));
    counting = _mm_or_si128(counting, starts);
    // The run's pixels, the one that ended it and the two under that one all become 0.
    const __m128i written = _mm_andnot_si128(_mm_or_si128(busy, starts), value);
    store(line, written);
    // Counting goes on past a value above the threshold while y + k < limit.
    const __m128i goes_on =
        row < limit ? _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(value, threshold), zero), all)
                    : zero;
    const __m128i ended = _mm_andnot_si128(goes_on, counting);
    counting = _mm_and_si128(counting, goes_on);
    clear_one = clear_two;
    clear_two = ended;
    if (const int ended_lanes = _mm_movemask_epi8(ended); ended_lanes != 0)
      keep_centres(strip, width, row, ended_lanes, run_tops);
    above = written;
  }
}

// The same thinning straight on the buffer, sixteen columns at a time: columns never
// touch one another, so thinning them side by side gives the column-by-column image.
// A strip that would run off the row is moved left and keeps only its new columns.
void thin_strips_in_buffer(imgdes& img, int limit) {
  const int width = img.iwidth;
  uint8_t* const pixels = img.ibuff.get();
  for (int x = 0; x < limit; x += strip_width) {
    const int x0 = std::min(x, width - strip_width);
    const int end = std::min(limit, x + strip_width);
    thin_strip(pixels + x0, width, limit, lanes_between(x - x0, end - x0));
  }
}

}  // namespace

void thin_column_runs_by_pixel(imgdes& img, int limit) {
  for (int x = 0; x < limit; ++x) {
    for (int y = 0; y < limit; ++y) {
      const int16_t a1 = getpixelgray(img, x, y);
      int16_t a2 = getpixelgray(img, x, y + 1);
      if (a1 != 0 || a2 == 0) continue;
      int16_t k = 1;
      while (a2 > run_threshold && y + k < limit) {
        a2 = getpixelgray(img, x, y + k + 1);
        ++k;
      }
      rewrite_run(img, x, y, k);
    }
  }
}

void thin_column_runs(imgdes& img, int limit) {
  if (buffer_holds_reach(img, limit))
    thin_strips_in_buffer(img, limit);
  else
    thin_column_runs_by_pixel(img, limit);
}
