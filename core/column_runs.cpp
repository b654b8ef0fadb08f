// Placeholder until the scheme is written.
#include "core/error.h"
#include "core/thinnings.h"

namespace thinlab {

Image column_run_thinning(ConstImageView, const RunOptions&) {
  throw Error("column_run_thinning is not available yet");
}
Image lowpass_column_run_thinning(ConstImageView, const RunOptions&) {
  throw Error("lowpass_column_run_thinning is not available yet");
}

}  // namespace thinlab
