// Placeholder until the scheme is written.
#include "core/error.h"
#include "core/thinnings.h"

namespace thinlab {

Image both_direction_thinning(ConstImageView, const RunOptions&) {
  throw Error("both_direction_thinning is not available yet");
}

}  // namespace thinlab
