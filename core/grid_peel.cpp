// Placeholder until the scheme is written.
#include "core/error.h"
#include "core/thinnings.h"

namespace thinlab {

Image grid_peel_thinning(ConstImageView, const RunOptions&) {
  throw Error("grid_peel_thinning is not available yet");
}

}  // namespace thinlab
