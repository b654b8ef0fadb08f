#pragma once
// A run of a packed row's words decided by a sub-iteration's word rule: the loop that
// the sub-iteration driver compiles once for each instruction set it runs on.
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
// The vector forms in the driver give the same from the eight words in registers.
[[gnu::always_inline]] inline uint64_t near_deletions(const uint64_t* deletions) {
  uint64_t any = 0, first = 0, last = 0;
  for (int i = 0; i < 8; ++i) {
    any |= uint64_t{deletions[i] != 0} << i;
    first |= (deletions[i] & 1) << i;
    last |= (deletions[i] >> 63) << i;
  }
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
