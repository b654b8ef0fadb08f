// Copying an area, and the quarter turn built from the kit's axis exchange and mirror.
#include <algorithm>
#include <array>
#include <cstring>

#include "imageops/imageops.h"
#include "imageops/row_walk.h"
#include "platform/console.h"

int16_t copyimage(imgdes& src, imgdes& dst) {
  if (const int16_t rcode = row_walk::check_source_and_result(src, dst); rcode != status::ok)
    return rcode;
  const int width = area_width(src);
  const int height = area_height(src);
  // Rows go in the order that keeps an overlapping copy within one buffer correct, and
  // memmove keeps each row correct when the two corners share rows. Blocks apart are
  // copied from the top, which streams through memory best and gives the same pixels.
  const auto copy_row = [&](int j) {
    std::memmove(pixel_at(dst, dst.stx, dst.sty + j), pixel_at(src, src.stx, src.sty + j),
                 static_cast<size_t>(width));
  };
  if (dst.sty < src.sty || !row_walk::blocks_may_overlap(src, dst, width, height)) {
    for (int j = 0; j < height; ++j) copy_row(j);
  } else {
    for (int j = height - 1; j >= 0; --j) copy_row(j);
  }
  return status::ok;
}

int16_t xchgxyaxis(imgdes& src, imgdes& res) {
  if (check_image_area(src) != status::ok || check_image_area(res) != status::ok)
    return status::bad_area;
  // One less than the smaller side: the last column and row of a square area stay where
  // they are, and the callers' turned images depend on exactly that.
  const int n = std::min(src.endx - src.stx, src.endy - src.sty);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n - i; ++j) {
      const int16_t a = getpixelgray(src, src.stx + i + j, src.sty + i);
      if (a < 0) return a;
      const int16_t b = getpixelgray(src, src.stx + i, src.sty + i + j);
      if (b < 0) return b;
      if (const int16_t rcode = setpixelgray(res, res.stx + i + j, res.sty + i, b); rcode < 0)
        return rcode;
      if (const int16_t rcode = setpixelgray(res, res.stx + i, res.sty + i + j, a); rcode < 0)
        return rcode;
    }
  }
  return status::ok;
}

int16_t mirrorimage(imgdes& src, imgdes& res) {
  if (const int16_t rcode = row_walk::check_source_and_result(src, res); rcode != status::ok)
    return rcode;
  row_walk::each_row(
      src, res,
      [](const uint8_t* in, uint8_t* out, int width) {
        if (in == out) {
          std::reverse(out, out + width);
        } else {
          std::reverse_copy(in, in + width, out);
        }
      },
      row_walk::RowShape::whole_rows);
  return status::ok;
}

int16_t rotate_90degree(imgdes& img) {
  if (const int16_t rcode = xchgxyaxis(img, img); rcode != status::ok) {
    console::puts("\nError at xchgxyaxis() while rotating");
    return rcode;
  }
  const int16_t rcode = mirrorimage(img, img);
  if (rcode != status::ok) console::puts("\nError at mirrorimage() while rotating");
  return rcode;
}

int16_t Copy_image(imgdes& src, imgdes& dst) {
  return copyimage(src, dst);
}
