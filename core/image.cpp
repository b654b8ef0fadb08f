// Allocation and copying of any-size images.
#include "core/image.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error.h"

namespace thinlab {

Image::Image(int64_t width, int64_t height, int64_t margin)
    : Image(width, height, margin, Fill::zero) {}

Image Image::for_overwrite(int64_t width, int64_t height, int64_t margin) {
  return Image(width, height, margin, Fill::none);
}

Image::Image(int64_t width, int64_t height, int64_t margin, Fill fill)
    : width_(width), height_(height), margin_(margin) {
  if (width < 0 || height < 0 || margin < 0)
    throw Error("image size " + std::to_string(width) + " x " + std::to_string(height) +
                " is negative");
  if (width > max_image_side || height > max_image_side || margin > max_image_side)
    throw Error("image size " + std::to_string(width) + " x " + std::to_string(height) +
                " is too large");
  const int64_t bytes = stride() * (height + 2 * margin);
  if (bytes == 0) return;
  pixels_.reset(static_cast<uint8_t*>(fill == Fill::zero ? std::calloc(static_cast<size_t>(bytes), 1)
                                                         : std::malloc(static_cast<size_t>(bytes))));
  if (!pixels_)
    throw Error("not enough memory for a " + std::to_string(width) + " x " +
                std::to_string(height) + " image");
}

void Image::Release::operator()(uint8_t* pixels) const {
  std::free(pixels);
}

Image Image::copy_of(ConstImageView source, int64_t margin) {
  Image copy(source.width(), source.height(), margin);
  copy_pixels(source, copy.view());
  return copy;
}

void copy_pixels(ConstImageView source, ImageView target) {
  assert(source.width() == target.width() && source.height() == target.height());
  if (source.width() == 0) return;  // an empty image's rows may be null, too much for memcpy
  for (int64_t y = 0; y < source.height(); ++y)
    std::memcpy(target.row(y), source.row(y), static_cast<size_t>(source.width()));
}

}  // namespace thinlab
