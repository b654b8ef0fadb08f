// Column-run centre-line thinning with the programs' limit: the shared rule through pixel
// access, or its strip form on the buffer when the buffer holds all that the limit reaches.
#include "thin/thin_column_runs.h"

#include "core/column_run_rule.h"
#include "imageops/pixel_access.h"

namespace {

// True when every pixel that the thinning can reach, columns 0..limit-1 and rows
// 0..limit+2, lies in a buffer that pixel access reaches: then the strip form can
// neither leave the buffer nor meet a pixel that pixel access would refuse.
bool buffer_holds_reach(const imgdes& img, int limit) {
  return img.ibuff && limit > 0 && img.iwidth <= max_image_width && img.iwidth >= limit &&
         img.ilength >= limit + 3;
}

}  // namespace

void thin_column_runs_by_pixel(imgdes& img, int limit) {
  PixelAccess pixels{img};
  thinlab::thin_column_runs_by_pixel(pixels, limit, 0, limit);
}

void thin_column_runs(imgdes& img, int limit) {
  if (!buffer_holds_reach(img, limit)) {
    thin_column_runs_by_pixel(img, limit);
    return;
  }
  // Rows 1..limit+2 of columns 0..limit-1, with row 0 as the row above; in the view's
  // rows a run starts at row limit-1 at the latest and is counted no further.
  uint8_t* const pixels = img.ibuff.get();
  const thinlab::ImageView square(pixels + img.iwidth, limit, limit + 2, img.iwidth);
  thinlab::thin_column_run_strips(square, square, pixels, limit - 1);
}
