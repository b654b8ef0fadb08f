#pragma once
// The 3 x 3 low-pass: each pixel becomes the mean of its 3 x 3 neighbourhood.
#include "core/image.h"

namespace thinlab {

// One pass of the 3 x 3 low-pass over the whole image, into a new image of its size.
Image lowpass_3x3(ConstImageView gray);

}  // namespace thinlab
