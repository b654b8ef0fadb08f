// bandthin's pipeline: the band between the levels 210 and 50, thinned down the columns.
#include "colrun/band_steps.h"
#include "colrun/column_run_programs.h"
#include "imageops/imageops.h"
#include "thin/thin_column_runs.h"

namespace {

constexpr int thinning_limit = 220;

// The thinned band alone (top right, under the kept "AFTER LOWPASS" caption), over the
// loaded image (bottom right) and over the two-level image (bottom left).
void show_thinned_band(ColumnRunImages& images) {
  show_in_tile(images.image3, top_right_tile);
  add_image(images.image3, images.image1, images.image2);
  show_in_tile(images.image2, bottom_right_tile);
  add_image(images.image3, images.oprimg, images.image2);
  show_in_tile(images.image2, bottom_left_tile);
  caption_tile(bottom_right_tile, "AFTER THINNING          ");
}

}  // namespace

int run_bandthin() {
  ColumnRunImages images;
  if (const int status = prepare_band_image(images); status != 0) return status;
  thin_column_runs(images.image3, thinning_limit);
  show_thinned_band(images);
  return 0;
}
