// The image descriptor: allocation, the area and the area check.
#include "imgdes.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "platform/console.h"

void zeroimgdes(imgdes& img) { img = imgdes{}; }

void setimagearea(imgdes& img, int16_t stx, int16_t sty, int16_t endx, int16_t endy) {
  img.stx = stx;
  img.sty = sty;
  img.endx = endx;
  img.endy = endy;
}

int16_t cmallocimage(imgdes& img, int16_t width, int16_t length) {
  // Formed in 32 bits: 256 x 244 would turn negative in 16.
  const int32_t bytes = static_cast<int32_t>(width) * static_cast<int32_t>(length);
  if (width <= 0 || length <= 0) return status::no_memory;
  std::shared_ptr<uint8_t[]> buffer;
  try {
    buffer = std::make_shared<uint8_t[]>(static_cast<size_t>(bytes));  // zero-filled
  } catch (const std::bad_alloc&) {
    return status::no_memory;
  }
  img.ibuff = std::move(buffer);
  img.ehandle = 0;
  img.xhandle = 0;
  img.iwidth = width;
  img.ilength = length;
  setimagearea(img, 0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(length - 1));
  return status::ok;
}

int16_t check_image_area(imgdes& img) {
  if (!img.ibuff && img.ehandle == 0 && img.xhandle == 0) return status::bad_area;
  // The swap is kept in the caller's descriptor even when the check then fails.
  if (img.endx < img.stx) std::swap(img.stx, img.endx);
  if (img.endy < img.sty) std::swap(img.sty, img.endy);
  // Handles are never backed by memory here, so a buffer is needed beyond this point.
  if (!img.ibuff) return status::bad_area;
  const bool valid = img.stx >= 0 && img.sty >= 0 && img.endx < img.iwidth &&
                     img.endx < max_image_width && img.endy < img.ilength;
  return valid ? status::ok : status::bad_area;
}

int16_t initialize_image(imgdes& img) {
  zeroimgdes(img);
  if (cmallocimage(img, 256, 244) != status::ok) {
    console::printf("\nNot enough memory to load image");
    std::exit(1);
  }
  setimagearea(img, 0, 0, 255, 233);
  return status::ok;
}
