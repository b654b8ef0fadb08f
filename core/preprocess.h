#pragma once
// The preprocessing in front of every scheme: smoothing, the two-class threshold and the
// choice of the ink class; and the whole run of a scheme on a gray image.
#include "core/image.h"
#include "core/scheme.h"

namespace thinlab {

// The gray image smoothed `passes` times (0 to 2) by the 3 x 3 low-pass.
Image smooth(ConstImageView gray, int passes);

// The ink mask of a gray image: the class that the rule and the ink choice select, 255,
// the rest 0. Sends "smoothed" and "two-level" stages when a sink is given.
// Throws Error for a setting out of its range.
Image ink_mask(ConstImageView gray, const Preprocessing& preprocessing,
               const StageSink& stages = {});

// ink_mask, then the scheme's thinning: the skeleton of a gray image.
Image thin_image(const Scheme& scheme, ConstImageView gray, const Preprocessing& preprocessing,
                 const RunOptions& options = {});

}  // namespace thinlab
