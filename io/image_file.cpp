// Placeholder until the readers and writers are written.
#include "io/image_file.h"

#include "core/error.h"

namespace thinlab::io {

Image read_image(const std::filesystem::path&, const ReadLimits&) {
  throw Error("reading images is not available yet");
}
void write_image(const std::filesystem::path&, ConstImageView, Content) {
  throw Error("writing images is not available yet");
}
void write_color_png(const std::filesystem::path&, ColorImageView) {
  throw Error("writing images is not available yet");
}

}  // namespace thinlab::io
