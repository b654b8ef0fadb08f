// Placeholder until the scheme is written.
#include "core/error.h"
#include "core/thinnings.h"

namespace thinlab {

Image joined_thinning(ConstImageView, const RunOptions&) {
  throw Error("joined_thinning is not available yet");
}

}  // namespace thinlab
