#pragma once
// The two-direction column-run thinning, for the schemes that start from it.
#include <functional>

#include "core/image.h"
#include "core/parallel.h"
#include "core/scheme.h"
#include "core/skeleton_bits.h"

namespace thinlab {

// Column runs down the columns plus column runs along the rows (each row from its right
// end to its left), added with saturation: the skeleton, in an image with `margin`
// background pixels around it for the passes that read past its edges. On up to
// `threads` threads (0: all cores).
Image thin_down_and_along(ConstImageView ink, int threads, int64_t margin = 0);
// The same on the team's threads, which the passes after it may go on using: a team's
// first work gathers its threads, which costs some tens of microseconds each time.
Image thin_down_and_along(ConstImageView ink, ThreadTeam& team, int64_t margin = 0);

// The same, and `bits` (BitPlane::to_fill of the image's size) filled with the
// skeleton's bits, each band of rows as soon as it is final, while the core that made it
// still holds it.
Image thin_down_and_along(ConstImageView ink, ThreadTeam& team, BitPlane& bits);

// add_row_runs_from_the_right (core/column_run_rule.h) on the team's threads; then
// done(first, end), when given, on the same thread for each run of rows it has added.
using RowsAdded = std::function<void(int64_t first, int64_t end)>;
void add_row_runs_from_the_right(ConstImageView source, ImageView sum, ThreadTeam& team,
                                 const RowsAdded& done = {});

// Sends the two thinnings apart, as the programs show them: "columns" and "rows". Each is
// made afresh for the sink, so a run without stages pays nothing for them.
void send_direction_stages(ConstImageView ink, const RunOptions& options);

}  // namespace thinlab
