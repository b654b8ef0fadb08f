// Placeholder until the preprocessing is written.
#include "core/preprocess.h"

#include "core/error.h"

namespace thinlab {

Image smooth(ConstImageView, int) {
  throw Error("smooth is not available yet");
}
Image ink_mask(ConstImageView, const Preprocessing&, const StageSink&) {
  throw Error("ink_mask is not available yet");
}
Image thin_image(const Scheme& scheme, ConstImageView gray, const Preprocessing& preprocessing,
                 const RunOptions& options) {
  const Image ink = ink_mask(gray, preprocessing, options.stages);
  return scheme.thin(ink, options);
}

}  // namespace thinlab
