#pragma once
// The 3 x 3 low-pass: each pixel becomes the mean of its 3 x 3 neighbourhood.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/image.h"

namespace thinlab {

// One pass of the 3 x 3 low-pass over the whole image, into a new image of its size: each
// pixel the mean of its nine neighbours, rounded down, as the programs' Lopass gives it
// inside the image. Outside the image the nearest edge pixel counts again (the programs
// copy their border unsmoothed instead), so the border is smoothed too and any size works.
// Runs in row bands on up to `threads` threads (0: all cores).
Image lowpass_3x3(ConstImageView gray, int threads = 0);

// The same pass written into `out`, an image of gray's size whose pixels do not overlap
// gray's, so that a caller can reuse a buffer it no longer needs.
void lowpass_3x3(ConstImageView gray, ImageView out, int threads = 0);

// The same pass over the image's own pixels, holding only a few rows besides: for a large
// scan that is not to be held twice.
void lowpass_3x3_in_place(ImageView image, int threads = 0);

// The in-place pass with each row finished as soon as it is smoothed: finish(row, before)
// gets the smoothed row, to change in place, and the same row as it stood before the pass,
// so that a rule of both (a band between two smoothings) needs no second image.
using RowFinish = std::function<void(uint8_t* smoothed, const uint8_t* before)>;
void lowpass_3x3_in_place(ImageView image, int threads, const RowFinish& finish);

// The pass row after row on one thread, for a caller that works on each row while it is
// still in the core's cache: smooth_rows(end) smooths every row above `end` not smoothed
// yet. `out` is gray itself (in place: the two rows above the next one are kept aside as
// they stood) or an image of gray's size whose pixels do not overlap gray's. The caller
// may rewrite smoothed rows; the pixels are the other passes', bit for bit.
class RowByRowLowpass {
 public:
  RowByRowLowpass(ConstImageView gray, ImageView out);
  ~RowByRowLowpass();
  void smooth_rows(int64_t end);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace thinlab
