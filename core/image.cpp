// Allocation and copying of any-size images.
#include "core/image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error.h"

namespace thinlab {
namespace {

// A large image's fresh pages come in on first touch, one fault each: a 4000 x 4000 image
// takes 4,000 faults at 4 KiB a page, which cost more than writing the pixels. Asked for
// 2 MiB pages where the system leaves that to the program, its whole 2 MiB stretches
// come in a few faults. Only a hint: nothing changes where the system says no.
void ask_for_large_pages(uint8_t* pixels, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t large_page = uintptr_t{1} << 21;
  if (bytes < 2 * large_page) return;
  const auto start = reinterpret_cast<uintptr_t>(pixels);
  const uintptr_t first = (start + large_page - 1) & ~(large_page - 1);
  const uintptr_t end = (start + bytes) & ~(large_page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)pixels;
  (void)bytes;
#endif
}

}  // namespace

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
  ask_for_large_pages(pixels_.get(), static_cast<size_t>(bytes));
}

void Image::drop_margin() {
  if (margin_ == 0) return;
  const ConstImageView inner = view();
  uint8_t* packed = pixels_.get();
  // Row y moves from (y + margin) * stride + margin to y * width, never forward: in row
  // order every row lands on bytes that the rows before it have already left.
  for (int64_t y = 0; y < height_; ++y)
    std::memmove(packed + y * width_, inner.row(y), static_cast<size_t>(width_));
  margin_ = 0;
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
