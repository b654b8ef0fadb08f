#pragma once
// A run of a packed row's words decided by a sub-iteration's word rule: the loop that
// the sub-iteration driver compiles once for each instruction set it runs on.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "core/subiteration_thinning.h"

namespace thinlab {

// A packed row and the rows above and below it, as the sub-iteration found them, and the
// row it writes; `inner` marks by word the pixels that may be deleted.
struct RowWords {
  const uint64_t* above;
  const uint64_t* here;
  const uint64_t* below;
  const uint64_t* inner;
  uint64_t* written;
};

// Decides words k to k + 7 of the row, the rows around them read at words k - 1 to
// k + 8, writes them with the rule's deletions taken out, and keeps the deletions. The
// loop has no branch and a fixed count, so the compiler runs it over the eight words at
// once, or in two or four steps on narrower vector registers.
template <class Rule, Subiteration which>
[[gnu::always_inline]] inline void decide_eight_words(const RowWords& row, int64_t k,
                                                      uint64_t* __restrict deletions) {
  const uint64_t* __restrict above = row.above + k;
  const uint64_t* __restrict here = row.here + k;
  const uint64_t* __restrict below = row.below + k;
  const uint64_t* __restrict inner = row.inner + k;
  uint64_t* __restrict written = row.written + k;
  // The row written is in the other plane, so no store reaches a word the loop reads: the
  // compiler need not check for overlap first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
  for (int i = 0; i < 8; ++i) {
    const uint64_t centre = here[i];
    // The neighbour west of pixel j is pixel j - 1, shifted up to bit j.
    const NeighbourPlanes planes{
        .p2 = above[i],
        .p3 = above[i] >> 1 | above[i + 1] << 63,
        .p4 = centre >> 1 | here[i + 1] << 63,
        .p5 = below[i] >> 1 | below[i + 1] << 63,
        .p6 = below[i],
        .p7 = below[i] << 1 | below[i - 1] >> 63,
        .p8 = centre << 1 | here[i - 1] >> 63,
        .p9 = above[i] << 1 | above[i - 1] >> 63,
    };
    deletions[i] = Rule::deletions(planes, which) & centre & inner[i];
    written[i] = centre & ~deletions[i];
  }
}

// Of eight words' deletions, the words within a pixel of one, words k - 1 to k + 8 as
// bits 0 to 9: a word with a deletion, and the word beside a deletion at a word's end.
inline uint64_t near_deletions(const uint64_t* deletions) {
  uint64_t any = 0, first = 0, last = 0;
  for (int i = 0; i < 8; ++i) {
    any |= uint64_t{deletions[i] != 0} << i;
    first |= (deletions[i] & 1) << i;
    last |= (deletions[i] >> 63) << i;
  }
  return any << 1 | first | last << 2;
}

// The same with AVX2 and with AVX-512, from the eight words in vector registers rather
// than one at a time; call only on processors that have them (have_word_instructions).
[[gnu::target("avx2")]] inline uint64_t near_deletions_avx2(const uint64_t* deletions) {
  uint64_t any = 0, first = 0, last = 0;
  for (int half = 0; half < 2; ++half) {
    // A word's sign bit, its last pixel, is what a mask of the four words takes.
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deletions + 4 * half));
    const __m256i none = _mm256_cmpeq_epi64(four, _mm256_setzero_si256());
    const __m256i first_last = _mm256_slli_epi64(four, 63);
    any |= uint64_t(~_mm256_movemask_pd(_mm256_castsi256_pd(none)) & 0xF) << (4 * half);
    first |= uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(first_last))) << (4 * half);
    last |= uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(four))) << (4 * half);
  }
  return any << 1 | first | last << 2;
}

[[gnu::target("avx512f")]] inline uint64_t near_deletions_avx512(const uint64_t* deletions) {
  const __m512i eight = _mm512_loadu_si512(deletions);
  const uint64_t any = _mm512_test_epi64_mask(eight, eight);
  const uint64_t first = _mm512_test_epi64_mask(eight, _mm512_set1_epi64(1));
  const uint64_t last = _mm512_test_epi64_mask(eight, _mm512_set1_epi64(INT64_MIN));
  return any << 1 | first | last << 2;
}

// Decides words [from, to) of the row, at least eight, eight at a time: the last eight
// overlap the eight before when the count is no multiple of eight, and deciding a word
// again writes it as before, the rows read being left as they are. Marks the words
// within a pixel of a deletion, a bit a word; returns whether anything was deleted.
template <class Rule, Subiteration which, uint64_t (*near_deletions)(const uint64_t*)>
[[gnu::always_inline]] inline bool decide_words(const RowWords& row, int64_t from, int64_t to,
                                                uint64_t* marks) {
  bool deleted = false;
  for (int64_t k = from;; k += 8) {
    k = std::min(k, to - 8);
    uint64_t deletions[8];
    decide_eight_words<Rule, which>(row, k, deletions);
    if (const uint64_t near = near_deletions(deletions); near != 0) {
      deleted = true;
      const int64_t at = k - 1;
      const int shift = static_cast<int>(at % 64);
      marks[at / 64] |= near << shift;
      if (shift > 64 - 10) marks[at / 64 + 1] |= near >> (64 - shift);
    }
    if (k + 8 >= to) return deleted;
  }
}

}  // namespace thinlab
