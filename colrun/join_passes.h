#pragma once
// The three passes that join the thinned lines across short gaps, in place, as jointhin
// runs them: the rules of core/join_rule.h over fixed squares of the buffer.
//
// Each pass is one sweep through single-pixel access. At each pixel it reads every value
// it uses before it writes, and every write takes effect at once, so later positions of
// the same sweep see it. Reads above row 0 (or off the buffer) give
// -1, and the tests use that value as read: -1 is not > 0, and since the image holds only
// 0 and 255, a sum that includes a -1 is never 0.
#include "imageops/imgdes.h"

// Rows 0-238, columns 0-238: from each set pixel looks up to three columns to the right;
// where the next column beside it is empty, sets one or two bridging pixels towards the
// nearest set pixel found, or moves that pixel one or two rows towards the line.
void bridge_gaps(imgdes& img);

// Rows 1-238, columns 1-238: clears each set pixel that has nothing set in the three
// neighbours of the column to its left and the three of the column to its right.
void remove_side_isolated(imgdes& img);

// Columns 0-238, rows 239 down to 4: bridges gaps of one column once more.
void connect_interrupted_points(imgdes& img);
