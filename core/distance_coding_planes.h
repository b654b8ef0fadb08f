#pragma once
// The passes of a distance-coded peeling step on cell codes kept as bit planes, sixty-four
// cells a word: the any-size peeling's form of the passes on one thread.
//
// A code of 0 to 4 is kept as four flags, "at least 1" to "at least 4", each in a plane of
// its own. Then "one less than the highest neighbour" is a shift of planes, the highest
// of several an OR, and each pass works out a word of sixty-four centres in a few word
// operations. The in-place order of the sweeps is kept: a row's words go from the left,
// the row above holds this pass's results and the row below the pass before's, and where
// a centre depends on this pass's result at W, the code says how the word resolves it.
#include <cstdint>

#include "core/distance_coding_passes.h"

namespace thinlab::distance_coding {

// Sixty-four cells of a row: bit k of `at_least[n - 1]` is set where cell k's code is n or
// more. The flags of a cell are nested (at least 4 implies at least 3, ...); `at_least[0]`
// is the object flag.
struct alignas(32) PlaneWord {
  uint64_t at_least[4];
};

// A row of plane words and the rows above and below it. Word 0 holds columns 0 to 63;
// the words just before the first and just after the last of a pass's columns must be
// readable (a border word of background at each end of a row).
struct PlaneRows {
  PlaneWord* above;
  PlaneWord* row;
  PlaneWord* below;
};

// The columns of a row that a pass visits: first to end - 1.
struct Columns {
  int64_t first;
  int64_t end;
};

// The passes of core/distance_coding_passes.h on columns `columns` of a row, with the same
// results and the same meaning of the change marks (stretches counted in columns from 0).
void encoding_pass(PlaneRows rows, Columns columns, ChangeMarks& changes);
void forward_scan(PlaneRows rows, Columns columns, ChangeMarks& changes);
void backward_scan(PlaneRows rows, Columns columns, ChangeMarks& changes);
// True when a cell went. With `wide`, the AVX-512 form below where the processor has it;
// without, the form that every processor runs, so that tests reach both.
bool thinning_pass(PlaneRows rows, Columns columns, ChangeMarks& changes, bool wide = true);
// The thinning with all sixty-four windows of a word looked up at once
// (core/distance_coding_planes_wide.cpp); only where have_wide_passes().
bool thinning_pass_wide(PlaneRows rows, Columns columns, ChangeMarks& changes);

// A row's codes (0 to 4) into its plane words, `count` cells from column 0; the bits past
// them in the last word are 0. With `wide`, sixty-four cells a step in the _wide forms
// where the processor has AVX-512 (call those only where have_wide_passes()).
void codes_to_planes(const uint8_t* codes, int64_t count, PlaneWord* words, bool wide = true);
void codes_to_planes_wide(const uint8_t* codes, int64_t count, PlaneWord* words);
// The planes' codes back into bytes.
void planes_to_codes(const PlaneWord* words, int64_t count, uint8_t* codes, bool wide = true);
void planes_to_codes_wide(const PlaneWord* words, int64_t count, uint8_t* codes);
// The skeleton of a row: 255 where a cell's code is odd, else 0; sixty-four cells a store
// with AVX-512 where the processor has it.
void planes_to_skeleton(const PlaneWord* words, int64_t count, uint8_t* pixels);
void planes_to_skeleton_wide(const PlaneWord* words, int64_t count, uint8_t* pixels);
// The object flags of `count` cells (1 to 64) from column `first`, cell k at bit k.
inline uint64_t object_bits_at(const PlaneWord* words, int64_t first, int64_t count) {
  const PlaneWord* word = words + (first >> 6);
  const int shift = static_cast<int>(first & 63);
  uint64_t bits = word[0].at_least[0] >> shift;
  if (shift != 0 && count > 64 - shift) bits |= word[1].at_least[0] << (64 - shift);
  return count >= 64 ? bits : bits & ((uint64_t{1} << count) - 1);
}

}  // namespace thinlab::distance_coding
