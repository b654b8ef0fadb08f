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
  show_thinned_three_ways(images.image3, images.image1, images.oprimg, images.image2,
                          "AFTER THINNING          ");
}

}  // namespace

int run_bandthin() {
  ColumnRunImages images;
  if (const int status = prepare_band_image(images); status != 0) return status;
  thin_column_runs(images.image3, thinning_limit);
  show_thinned_band(images);
  return 0;
}
