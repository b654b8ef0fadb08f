// The column-run schemes on any-size masks: every vertical run keeps its middle pixel,
// with background above the first row and below the last, so no run escapes the rule.
#include "core/column_run_rule.h"
#include "core/lowpass.h"
#include "core/thinnings.h"

namespace thinlab {

Image column_run_thinning(ConstImageView ink, const RunOptions&) {
  // Written into a fresh zero image: only the kept pixels need a store.
  Image skeleton(ink.width(), ink.height());
  thin_column_run_strips(ink, skeleton.view(), nullptr, ink.height());
  return skeleton;
}

Image lowpass_column_run_thinning(ConstImageView ink, const RunOptions&) {
  // The blurred rims (any value above 10 continues a run) take part in the runs; the
  // rule leaves only 0 and 255 whatever the values, since the rows around are background.
  Image smoothed = lowpass_3x3(ink);
  thin_column_run_strips(smoothed.view(), smoothed.view(), nullptr, smoothed.height());
  return smoothed;
}

}  // namespace thinlab
