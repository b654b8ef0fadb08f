#pragma once
// The thinning functions behind the schemes, on any-size ink masks (ink 255, background
// 0). Each returns a new image of the mask's size: the skeleton, ink 255, background 0;
// the _in_place forms return the same pixels in the given mask's block. Pixels outside
// the image count as background.
#include "core/image.h"
#include "core/scheme.h"

namespace thinlab {

// Every vertical run of ink keeps its middle pixel (thin, bandthin, runthin).
Image column_run_thinning(ConstImageView ink, const RunOptions& options);
Image column_run_thinning_in_place(Image&& ink, const RunOptions& options);
// The mask smoothed once by the 3 x 3 low-pass, then thinned by column runs, so that the
// blurred rims take part in the runs (runthin2).
Image lowpass_column_run_thinning(ConstImageView ink, const RunOptions& options);
Image lowpass_column_run_thinning_in_place(Image&& ink, const RunOptions& options);
// Column runs down the columns plus column runs along the rows, each row from its right
// end to its left, combined as addthin combines them.
Image both_direction_thinning(ConstImageView ink, const RunOptions& options);
// both_direction_thinning, then the three passes that join lines across short gaps.
Image joined_thinning(ConstImageView ink, const RunOptions& options);
// Iterative distance-coded peeling until a step deletes nothing or the cells repeat.
Image distance_coded_peeling(ConstImageView ink, const RunOptions& options);
// The same on a mask given up, whose memory is freed once the work grid holds it.
Image distance_coded_peeling_in_place(Image&& ink, const RunOptions& options);
// rawpeel's two passes of its 3 x 3 rule (clockwise, then anticlockwise).
Image raw_peel_thinning(ConstImageView ink, const RunOptions& options);
// gridpeel's three cycles of its two-pass 3 x 3 rule.
Image grid_peel_thinning(ConstImageView ink, const RunOptions& options);
// Zhang and Suen's (1984) and Guo and Hall's (1989) two-sub-iteration thinnings, pixel for
// pixel as OpenCV's contrib thinning gives them: the image's outer rows and columns are
// kept as they are and serve only as neighbours.
Image zhang_suen_thinning(ConstImageView ink, const RunOptions& options);
Image guo_hall_thinning(ConstImageView ink, const RunOptions& options);
Image zhang_suen_thinning_in_place(Image&& ink, const RunOptions& options);
Image guo_hall_thinning_in_place(Image&& ink, const RunOptions& options);

}  // namespace thinlab
