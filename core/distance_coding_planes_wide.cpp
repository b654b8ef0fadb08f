// The thinning pass on bit planes with AVX-512: the sixty-four windows of a word made at
// once, a byte each, from the planes' words taken as masks, and looked up in bit tables
// held in registers, in place of a lookup per candidate.
#include <immintrin.h>

#include <array>
#include <bit>

#include "core/distance_coding_planes.h"
#include "core/distance_coding_rules.h"
#include "core/distance_coding_wide.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
// Inside the region, so that the shared lookup is built for the same instructions.
#include "core/distance_coding_lookup_wide.h"

namespace thinlab::distance_coding {
namespace {

using Mask = uint64_t;

using wide_lookup::deletion_bits;
using wide_lookup::Table;

inline Mask from_west(Mask before, Mask word) {
  return word << 1 | before >> 63;
}
inline Mask from_east(Mask word, Mask after) {
  return word >> 1 | after << 63;
}

}  // namespace

bool thinning_pass_wide(PlaneRows rows, Columns columns, ChangeMarks& changes) {
  const Table code_one_table(deletion_bits[0].data());
  const Table code_two_table(deletion_bits[1].data());
  // 1 << k in byte k of every 128-bit lane, for the bit of a window's byte in a table.
  const __m512i bit_of = _mm512_maskz_broadcast_i32x4(
      0xffff, _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i ones = _mm512_set1_epi8(1);
  const __m512i seven = _mm512_set1_epi8(7);
  const __m512i no_west = _mm512_set1_epi8(static_cast<char>(7 & ~(centre_bit >> 3)));
  const PlaneWord* above = rows.above;
  PlaneWord* row = rows.row;
  const PlaneWord* below = rows.below;
  Mask any = 0;
  const int64_t end = (columns.end + 63) >> 6;
  int64_t word = columns.first >> 6;
  // The flags of the word before as they were when the pass came to it (as this pass
  // left them, before the first word), and whether its last cell went. A word's windows
  // are made with W of its first cell as it was, and a deletion of that cell is taken in
  // only where the word's deletions are settled: no word waits for the one before.
  Mask before = row[word - 1].at_least[0];
  Mask last_gone = 0;
  for (; word < end; ++word) {
    PlaneWord& cells = row[word];
    const Mask here = cells.at_least[0];
    Mask candidates = here & ~cells.at_least[3];
    const Mask west_word = before;
    const Mask west_gone_before = last_gone;
    before = here;
    last_gone = 0;
    if (candidates == 0) continue;
    const int64_t first = word * 64;
    if (columns.first > first) candidates &= ~Mask{0} << (columns.first - first);
    if (columns.end < first + 64) candidates &= (Mask{1} << (columns.end - first)) - 1;
    const Mask code_one = here & ~cells.at_least[1] & candidates;
    const Mask north = above[word].at_least[0], south = below[word].at_least[0];
    // The windows of the word's centres as the row is before the first deletion, W of
    // the first cell as it was before the word before lost any: the low eight bits of
    // each in a byte (E the highest, NW the lowest), SE's flag apart.
    const auto lanes = [&ones](Mask flags) { return _mm512_maskz_mov_epi8(flags, ones); };
    __m512i low = lanes(from_east(here, row[word + 1].at_least[0]));
    for (const Mask flags :
         {from_east(north, above[word + 1].at_least[0]), south, here, north,
          from_west(below[word - 1].at_least[0], south), from_west(west_word, here),
          from_west(above[word - 1].at_least[0], north)})
      low = _mm512_add_epi8(_mm512_add_epi8(low, low), lanes(flags));
    const Mask south_east = from_east(south, below[word + 1].at_least[0]);
    // A window's byte in the tables: its top six bits (SE's flag the highest); the bit
    // in that byte: its low three, one set with W's flag and one without.
    const __m512i top_five = _mm512_and_si512(_mm512_srli_epi16(low, 3), _mm512_set1_epi8(0x1f));
    const __m512i byte_of = _mm512_mask_mov_epi8(top_five, south_east,
                                                 _mm512_or_si512(top_five, _mm512_set1_epi8(0x20)));
    const __m512i with_west = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(low, seven));
    const __m512i without_west = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(low, no_west));
    const Mask fifth_bit = _mm512_test_epi8_mask(byte_of, _mm512_set1_epi8(0x10));
    const Mask sixth_bit = _mm512_test_epi8_mask(byte_of, _mm512_set1_epi8(0x20));
    const __m512i one_bytes = code_one_table.bytes(byte_of, fifth_bit, sixth_bit);
    const __m512i two_bytes = code_two_table.bytes(byte_of, fifth_bit, sixth_bit);
    const Mask as_read = (_mm512_test_epi8_mask(one_bytes, with_west) & code_one) |
                         (_mm512_test_epi8_mask(two_bytes, with_west) & candidates & ~code_one);
    const Mask west_gone =
        (_mm512_test_epi8_mask(one_bytes, without_west) & code_one) |
        (_mm512_test_epi8_mask(two_bytes, without_west) & candidates & ~code_one);
    // A cell goes by its window with W's flag as read, or without it where the cell
    // before went (for the first cell, the last of the word before). Each round settles
    // at least one more cell from the first; the answer is the one that a round leaves as
    // it is.
    Mask gone = as_read;
    for (;;) {
      const Mask went_before = gone << 1 | west_gone_before;
      const Mask next = (as_read & ~went_before) | (west_gone & went_before);
      if (next == gone) break;
      gone = next;
    }
    last_gone = gone >> 63;
    if (gone == 0) continue;
    for (uint64_t& plane : cells.at_least) plane &= ~gone;
    changes.mark(first + std::countr_zero(gone), first + 63 - std::countl_zero(gone));
    any |= gone;
  }
  return any != 0;
}

void codes_to_planes_wide(const uint8_t* codes, int64_t count, PlaneWord* words) {
  for (int64_t word = 0; word * 64 < count; ++word) {
    const int64_t left = count - word * 64;
    const Mask lanes = left >= 64 ? ~Mask{0} : (Mask{1} << left) - 1;
    const __m512i cells = _mm512_maskz_loadu_epi8(lanes, codes + word * 64);
    PlaneWord& planes = words[word];
    for (int plane = 0; plane < 4; ++plane)
      planes.at_least[plane] =
          _mm512_cmpgt_epu8_mask(cells, _mm512_set1_epi8(static_cast<char>(plane)));
  }
}

void planes_to_codes_wide(const PlaneWord* words, int64_t count, uint8_t* codes) {
  const __m512i ones = _mm512_set1_epi8(1);
  for (int64_t word = 0; word * 64 < count; ++word) {
    const PlaneWord& planes = words[word];
    __m512i sum = _mm512_setzero_si512();
    for (const uint64_t plane : planes.at_least)
      sum = _mm512_add_epi8(sum, _mm512_maskz_mov_epi8(plane, ones));
    const int64_t left = count - word * 64;
    const Mask lanes = left >= 64 ? ~Mask{0} : (Mask{1} << left) - 1;
    _mm512_mask_storeu_epi8(codes + word * 64, lanes, sum);
  }
}

void planes_to_skeleton_wide(const PlaneWord* words, int64_t count, uint8_t* pixels) {
  const __m512i ink = _mm512_set1_epi8(static_cast<char>(255));
  for (int64_t word = 0; word * 64 < count; ++word) {
    const PlaneWord& planes = words[word];
    const Mask odd =
        (planes.at_least[0] & ~planes.at_least[1]) | (planes.at_least[2] & ~planes.at_least[3]);
    const int64_t left = count - word * 64;
    const Mask lanes = left >= 64 ? ~Mask{0} : (Mask{1} << left) - 1;
    _mm512_mask_storeu_epi8(pixels + word * 64, lanes, _mm512_maskz_mov_epi8(odd, ink));
  }
}

}  // namespace thinlab::distance_coding

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
