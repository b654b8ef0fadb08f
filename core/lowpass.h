#pragma once
// The 3 x 3 low-pass: each pixel becomes the mean of its 3 x 3 neighbourhood.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/image.h"

namespace thinlab {

// What a pass's pixels hold: the means themselves, or, for the column-run rule, only what
// the rule tells apart in them (0, up to its threshold, above it). Where the three rows
// around a pixel hold only 0 and 255, every mean that is not 0 is above the threshold, so
// the cheaper form writes 255 where any of the nine is 255 (a dilation) and the exact
// mean elsewhere: the rule thins either image to the same skeleton.
enum class LowpassValues { means, for_column_runs };

// One pass of the 3 x 3 low-pass over the whole image, into a new image of its size: each
// pixel the mean of its nine neighbours, rounded down, as the programs' Lopass gives it
// inside the image. Outside the image the nearest edge pixel counts again (the programs
// copy their border unsmoothed instead), so the border is smoothed too and any size works.
// Runs in row bands on up to `threads` threads (0: all cores).
Image lowpass_3x3(ConstImageView gray, int threads = 0,
                  LowpassValues values = LowpassValues::means);

// The same pass written into `out`, an image of gray's size whose pixels do not overlap
// gray's, so that a caller can reuse a buffer it no longer needs.
void lowpass_3x3(ConstImageView gray, ImageView out, int threads = 0,
                 LowpassValues values = LowpassValues::means);

// The same pass over the image's own pixels, holding only a few rows besides: for a large
// scan that is not to be held twice.
void lowpass_3x3_in_place(ImageView image, int threads = 0);

// The in-place pass with each row finished as soon as it is smoothed: finish(row, before)
// gets the smoothed row, to change in place, and the same row as it stood before the pass,
// so that a rule of both (a band between two smoothings) needs no second image.
using RowFinish = std::function<void(uint8_t* smoothed, const uint8_t* before)>;
void lowpass_3x3_in_place(ImageView image, int threads, const RowFinish& finish);

// The pass in bands that the caller cuts and hands to its own threads: smooth(first, end)
// for every band [first, end) of band_rows rows (the last one shorter), in any order and
// several at once. `out` is gray itself or an image of gray's size whose pixels do not
// overlap gray's. In place, the rows just above and below each band are kept aside as they
// stood when the pass is made, so the image must not change between then and the last band
// but by the bands themselves; a band's own rows are read only by that band.
class BandedLowpass {
 public:
  BandedLowpass(ConstImageView gray, ImageView out, int64_t band_rows,
                LowpassValues values = LowpassValues::means);
  ~BandedLowpass();
  // finish(row, before), when given, as lowpass_3x3_in_place's: in place only.
  void smooth(int64_t first, int64_t end, const RowFinish& finish = {}) const;

 private:
  ConstImageView gray_;
  ImageView out_;
  int64_t band_rows_;
  LowpassValues values_;
  Image edges_;  // in place: row 2b is band b's row above, 2b + 1 its row below
};

// The pass row after row on one thread, for a caller that works on each row while it is
// still in the core's cache: smooth_rows(end) smooths every row above `end` not smoothed
// yet. `out` is gray itself (in place: the two rows above the next one are kept aside as
// they stood) or an image of gray's size whose pixels do not overlap gray's. The caller
// may rewrite smoothed rows; the pixels are the other passes', bit for bit.
class RowByRowLowpass {
 public:
  RowByRowLowpass(ConstImageView gray, ImageView out,
                  LowpassValues values = LowpassValues::means);
  ~RowByRowLowpass();
  void smooth_rows(int64_t end);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace thinlab
