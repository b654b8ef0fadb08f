// The two-image operations: saturating add, clamped subtract and bitwise AND of two
// source areas into a result (the kit's addimage, subimage, andimage and their wrappers).
#include "imageops/fast_rows.h"
#include "imageops/imageops.h"
#include "imageops/row_walk.h"

namespace {

using RowKernel = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int);

// Both source rows are read before the result row is written, so `res` may be either
// source; a second source or result without room for the first area writes nothing.
int16_t combine(imgdes& img1, imgdes& img2, imgdes& res, RowKernel kernel) {
  // All three areas are checked (and put in order) before the room is looked at.
  if (check_image_area(img1) != status::ok || check_image_area(img2) != status::ok ||
      check_image_area(res) != status::ok)
    return status::bad_area;
  const int width = area_width(img1);
  const int height = area_height(img1);
  if (!has_room(img2, width, height) || !has_room(res, width, height)) return status::bad_area;
  row_walk::each_row(img1, img2, res, kernel);
  return status::ok;
}

}  // namespace

int16_t addimage(imgdes& img1, imgdes& img2, imgdes& res) {
  return combine(img1, img2, res, fast_rows::add_saturated);
}
int16_t subimage(imgdes& img1, imgdes& img2, imgdes& res) {
  return combine(img1, img2, res, fast_rows::sub_clamped);
}
int16_t andimage(imgdes& img1, imgdes& img2, imgdes& res) {
  return combine(img1, img2, res, fast_rows::bit_and);
}

int16_t add_image(imgdes& img1, imgdes& img2, imgdes& res) {
  return addimage(img1, img2, res);
}
int16_t sub_image(imgdes& img1, imgdes& img2, imgdes& res) {
  return subimage(img1, img2, res);
}
int16_t and_image(imgdes& img1, imgdes& img2, imgdes& res) {
  return andimage(img1, img2, res);
}
