#pragma once
// The two-direction column-run thinning, for the schemes that start from it.
#include "core/image.h"

namespace thinlab {

// Column runs down the columns plus column runs along the rows (each row from its right
// end to its left), added with saturation: the skeleton, in an image with `margin`
// background pixels around it for the passes that read past its edges. On up to
// `threads` threads (0: all cores).
Image thin_down_and_along(ConstImageView ink, int threads, int64_t margin = 0);

}  // namespace thinlab
