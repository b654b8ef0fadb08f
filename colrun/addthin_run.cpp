// addthin's pipeline: the band image thinned along both directions and summed.
#include "colrun/band_steps.h"
#include "colrun/both_directions.h"
#include "colrun/two_direction_programs.h"
#include "imageops/imageops.h"

namespace {

// Steps 29-30: the result over the two-level image, bottom right; "RESULT  " covers the
// first eight characters of "AFTER THINNING  ADDING  ".
void show_result_over_two_level(ColumnRunImages& images) {
  add_image(images.image2, images.oprimg, images.image3);
  show_in_tile(images.image3, bottom_right_tile);
  caption_tile(bottom_right_tile, "RESULT  ");
}

}  // namespace

int run_addthin() {
  ColumnRunImages images;
  if (const int status = thin_both_directions(images); status != 0) return status;
  show_result_over_two_level(images);
  return 0;
}
