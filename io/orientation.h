#pragma once
// Turning an image read in stored order into its upright view, by the eight orientations
// of TIFF's Orientation tag (the same eight as a camera's): 1 as stored, 2 to 4 mirrored
// or turned half round, 5 to 8 with rows and columns exchanged.
#include "core/image.h"

namespace thinlab::io {

// The upright image; 1 (or any unknown value) gives `stored` itself. Flips work in place;
// the four that exchange rows and columns need a second image of the same size.
Image apply_orientation(Image stored, int orientation);

}  // namespace thinlab::io
