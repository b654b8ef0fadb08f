#pragma once
// The preprocessing in front of every scheme: smoothing, the two-class threshold and the
// choice of the ink class; and the whole run of a scheme on a gray image.
#include "core/image.h"
#include "core/scheme.h"

namespace thinlab {

// The gray image smoothed `passes` times (0 to 2) by the 3 x 3 low-pass, on up to
// `threads` threads (0: all cores); the result is the same for any number.
Image smooth(ConstImageView gray, int passes, int threads = 0);

// The ink mask of a gray image: the class that the rule and the ink choice select, 255,
// the rest 0. The image is smoothed `smooth` times and split at the rule's level: mean_plus
// compares with the mean gray of the whole smoothed image + N, level with N (equal counts
// as bright). The band rule takes pixels at least band_low after `smooth` passes and below
// band_high after one pass less (the programs' default, 2: twice and once smoothed).
// Ink light thins the bright (selected) class, dark the other, automatic the smaller of
// the two (the bright one on a tie). Sends the stages "smoothed" (and "smoothed-twice"),
// "two-level" (bright class 255) and, when the dark class is the ink, "ink".
// Runs on up to `threads` threads (0: all cores); the result is the same for any number.
// Throws Error naming the setting that is out of its range.
Image ink_mask(ConstImageView gray, const Preprocessing& preprocessing,
               const StageSink& stages = {}, int threads = 0);
// The same from a gray image the caller gives up: its pixels become the mask's, or hold the
// twice-smoothed image, so that the work takes at most one more image of the size (none
// without smoothing) instead of two or three.
Image ink_mask(Image&& gray, const Preprocessing& preprocessing, const StageSink& stages = {},
               int threads = 0);

// ink_mask, then the scheme's thinning: the skeleton of a gray image.
Image thin_image(const Scheme& scheme, ConstImageView gray, const Preprocessing& preprocessing,
                 const RunOptions& options = {});
// The same from a gray image the caller gives up, which the ink mask reuses.
Image thin_image(const Scheme& scheme, Image&& gray, const Preprocessing& preprocessing,
                 const RunOptions& options = {});

}  // namespace thinlab
