// The both-direction scheme: column runs down the columns and along the rows, added.
#include "core/both_directions.h"

#include "core/column_run_rule.h"
#include "core/thinnings.h"

namespace thinlab {

Image thin_down_and_along(ConstImageView ink, int threads, int64_t margin) {
  ThreadTeam team(threads);
  return thin_down_and_along(ink, team, margin);
}

Image thin_down_and_along(ConstImageView ink, ThreadTeam& team, int64_t margin) {
  // The column pass writes every pixel, the margin aside.
  Image sum = margin == 0 ? Image::for_overwrite(ink.width(), ink.height())
                          : Image(ink.width(), ink.height(), margin);
  thin_column_runs_in_bands(ink, sum.view(), team);
  // Each row from its right end to its left, as the programs' three quarter turns give them.
  add_row_runs_from_the_right(ink, sum.view(), team);
  return sum;
}

Image thin_down_and_along(ConstImageView ink, ThreadTeam& team, BitPlane& bits) {
  Image sum = Image::for_overwrite(ink.width(), ink.height());
  thin_column_runs_in_bands(ink, sum.view(), team);
  // The row pass writes each row last.
  add_row_runs_from_the_right(ink, sum.view(), team, [&](int64_t first, int64_t end) {
    bits.fill_rows(sum.view(), first, end);
  });
  return sum;
}

void send_direction_stages(ConstImageView ink, const RunOptions& options) {
  if (!options.stages) return;
  Image columns = Image::for_overwrite(ink.width(), ink.height());
  thin_column_runs_in_bands(ink, columns.view(), options.threads);
  options.stages("columns", columns);
  Image rows(ink.width(), ink.height());
  add_row_runs_from_the_right(ink, rows.view(), options.threads);
  options.stages("rows", rows);
}

Image both_direction_thinning(ConstImageView ink, const RunOptions& options) {
  send_direction_stages(ink, options);
  return thin_down_and_along(ink, *TeamForCall(options.team, options.threads));
}

}  // namespace thinlab
