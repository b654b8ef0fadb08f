#pragma once
// The two-direction column-run thinning, for the schemes that start from it.
#include "core/image.h"
#include "core/scheme.h"

namespace thinlab {

// Column runs down the columns plus column runs along the rows (each row from its right
// end to its left), added with saturation: the skeleton, in an image with `margin`
// background pixels around it for the passes that read past its edges. On up to
// `threads` threads (0: all cores).
Image thin_down_and_along(ConstImageView ink, int threads, int64_t margin = 0);

// Sends the two thinnings apart, as the programs show them: "columns" and "rows". Each is
// made afresh for the sink, so a run without stages pays nothing for them.
void send_direction_stages(ConstImageView ink, const RunOptions& options);

}  // namespace thinlab
