// Placeholder until the scheme is written.
#include "core/error.h"
#include "core/thinnings.h"

namespace thinlab {

Image distance_coded_peeling(ConstImageView, const RunOptions&) {
  throw Error("distance_coded_peeling is not available yet");
}

}  // namespace thinlab
