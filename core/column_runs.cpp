// The column-run schemes on any-size masks: every vertical run keeps its middle pixel,
// with background above the first row and below the last, so no run escapes the rule.
#include <memory>

#include "core/column_run_rule.h"
#include "core/lowpass.h"
#include "core/parallel.h"
#include "core/thinnings.h"

namespace thinlab {

Image column_run_thinning(ConstImageView ink, const RunOptions& options) {
  Image skeleton = Image::for_overwrite(ink.width(), ink.height());  // every pixel written
  thin_column_runs_in_bands(ink, skeleton.view(), *TeamForCall(options.team, options.threads));
  return skeleton;
}

Image column_run_thinning_in_place(Image&& ink, const RunOptions& options) {
  // Each column's run is read at a row before the rule writes that row, and a kept pixel
  // lands in a row already passed, so the mask can become its own skeleton.
  thin_column_runs_in_bands(ink.view(), ink.view(), *TeamForCall(options.team, options.threads));
  return std::move(ink);
}

namespace {

// The threads a call works on: its team's, or as many as it asks for.
int threads_of(const RunOptions& options) {
  return options.team ? options.team->size() : thread_count(options.threads);
}

// The blurred rims (any value above 10 continues a run) take part in the runs; the rule
// leaves only 0 and 255 whatever the values, since the rows around are background.
Image thin_low_passed(Image&& smoothed, const RunOptions& options) {
  if (options.stages) options.stages("low-passed", smoothed);
  thin_column_runs_in_bands(smoothed.view(), smoothed.view(),
                            *TeamForCall(options.team, options.threads));
  return std::move(smoothed);
}

// On one thread, each band of rows is low-passed just before the rule reads it, while it
// is still in the core's cache: the same pixels as the two passes one after the other, since
// the rule writes only rows already low-passed and the low-pass reads none of those (it
// keeps the rows it needs as they stood).
bool low_pass_band_by_band(const RunOptions& options) {
  return !options.stages && threads_of(options) == 1;
}

void low_pass_and_thin(ConstImageView gray, ImageView out) {
  RowByRowLowpass lowpass(gray, out, LowpassValues::for_column_runs);
  thin_column_runs_as_made(out, [&](int64_t end) { lowpass.smooth_rows(end); });
}

// On threads, the rule's chunks of rows are low-passed first, on the same threads, all of
// them before any chunk reads the rows above it: the low-pass reads only `gray` (or, in
// place, rows that no other band has rewritten yet, and its kept edge rows), so it gives
// the pixels of a whole pass whatever the bands, and the rule then reads them as it would
// read the low-passed image.
//
// Into another image, gray stays as it is, so any columns can be low-passed again: from
// gray's columns and one more on each side, which the columns' means read; at the image's
// sides the edge column repeats there as it does in the whole pass.
void low_pass_and_thin_on_threads(ConstImageView gray, ImageView out, ThreadTeam& team) {
  const auto make_rows = [&](int64_t band_rows) -> RowBandWork {
    auto lowpass = std::make_shared<const BandedLowpass>(gray, out, band_rows,
                                                         LowpassValues::for_column_runs);
    return [lowpass](int64_t first, int64_t end) { lowpass->smooth(first, end); };
  };
  if (gray.data() == out.data()) {
    thin_column_runs_in_bands_as_made(out, team, make_rows);
    return;
  }
  thin_column_runs_in_bands_as_made(
      out, team, make_rows, [&](int64_t x0, int64_t x1, ImageView into) {
        const int64_t left = x0 > 0 ? 1 : 0, right = x1 < gray.width() ? 1 : 0;
        const int64_t width = x1 - x0 + left + right;
        Image wider = lowpass_3x3(gray.sub(x0 - left, 0, width, gray.height()), 1,
                                  LowpassValues::for_column_runs);
        copy_pixels(wider.view().sub(left, 0, x1 - x0, gray.height()), into);
      });
}

}  // namespace

Image lowpass_column_run_thinning(ConstImageView ink, const RunOptions& options) {
  if (options.stages) return thin_low_passed(lowpass_3x3(ink, threads_of(options)), options);
  Image skeleton = Image::for_overwrite(ink.width(), ink.height());  // every pixel written
  if (low_pass_band_by_band(options))
    low_pass_and_thin(ink, skeleton.view());
  else
    low_pass_and_thin_on_threads(ink, skeleton.view(), *TeamForCall(options.team, options.threads));
  return skeleton;
}

Image lowpass_column_run_thinning_in_place(Image&& ink, const RunOptions& options) {
  if (options.stages) {
    lowpass_3x3_in_place(ink, threads_of(options));
    return thin_low_passed(std::move(ink), options);
  }
  if (low_pass_band_by_band(options))
    low_pass_and_thin(ink.view(), ink.view());
  else
    low_pass_and_thin_on_threads(ink.view(), ink.view(),
                                 *TeamForCall(options.team, options.threads));
  return std::move(ink);
}

}  // namespace thinlab
