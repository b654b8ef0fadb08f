// Placeholder until the low-pass is written.
#include "core/lowpass.h"

#include "core/error.h"

namespace thinlab {

Image lowpass_3x3(ConstImageView) { throw Error("lowpass_3x3 is not available yet"); }

}  // namespace thinlab
