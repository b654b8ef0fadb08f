#pragma once
// A run of a packed row's words decided by a sub-iteration's word rule: the loop that
// the sub-iteration driver compiles once for each instruction set it runs on.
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

// Writes words [from, to) of the row with the rule's deletions taken out, the rows
// around them read at words from - 1 to `to`. The loop has no branch and no store that a
// later word reads, so the compiler runs it over several words at once.
template <class Rule, Subiteration which>
[[gnu::always_inline]] inline void decide_words(const RowWords& row, int64_t from, int64_t to) {
  const uint64_t* __restrict above = row.above;
  const uint64_t* __restrict here = row.here;
  const uint64_t* __restrict below = row.below;
  const uint64_t* __restrict inner = row.inner;
  uint64_t* __restrict written = row.written;
  for (int64_t k = from; k < to; ++k) {
    const uint64_t centre = here[k];
    // The neighbour west of pixel i is pixel i - 1, shifted up to bit i.
    const NeighbourPlanes planes{
        .p2 = above[k],
        .p3 = above[k] >> 1 | above[k + 1] << 63,
        .p4 = centre >> 1 | here[k + 1] << 63,
        .p5 = below[k] >> 1 | below[k + 1] << 63,
        .p6 = below[k],
        .p7 = below[k] << 1 | below[k - 1] >> 63,
        .p8 = centre << 1 | here[k - 1] >> 63,
        .p9 = above[k] << 1 | above[k - 1] >> 63,
    };
    written[k] = centre & ~(Rule::deletions(planes, which) & inner[k]);
  }
}

}  // namespace thinlab
