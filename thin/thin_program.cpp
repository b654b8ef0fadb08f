// The thin program's pipeline: mean-based threshold and column-run thinning.
#include "thin/thin_program.h"

#include "imageops/imageops.h"
#include "imageops/program_steps.h"
#include "platform/console.h"
#include "thin/thin_column_runs.h"

namespace {

constexpr int thinning_limit = 220;

// The mean and the threshold cover columns 0-254 (column 255 is left out) and rows
// 0-238: rows 234-238 lie below the area, hold 0 and add nothing but are visited.
constexpr int measured_columns = 255;
constexpr int measured_rows = 239;

struct ThinImages {
  imgdes image1;  // "TEST.TIF", then twice smoothed, then two-level in place
  imgdes image2;  // "test1.tif", then all 255, then the target of the last two sums
  imgdes image3;  // once smoothed, then the two-level copy, thinned in place
  imgdes image4;  // the inverse of the two-level image
  imgdes oprimg;  // never written: the all-0 operand
};

void initialize_images(ThinImages& images) {
  initialize_image(images.image1);
  initialize_image(images.image2);
  initialize_image(images.image3);
  initialize_image(images.image4);
  initialize_image(images.oprimg);
}

void smooth_twice_and_show(ThinImages& images) {
  Lopass(images.image1, images.image3);
  Lopass(images.image3, images.image1);
  show_in_tile(images.image1, top_right_tile);
  caption_tile(top_right_tile, "AFTER LOWPASS           ");
}

// Prints the sum and the mean after the weighting text and returns the mean. The sum is
// divided by 256 and then by 240, not by the number of pixels summed.
double print_mean_gray_value(const imgdes& image1) {
  double grayt = 0.0;
  for (int x = 0; x < measured_columns; ++x)
    for (int y = 0; y < measured_rows; ++y) grayt += getpixelgray(image1, x, y);
  console::printf(" %10.2e", grayt);
  grayt = grayt / 256.0;
  grayt = grayt / 240.0;
  console::printf(" %10.2e", grayt);
  return grayt;
}

// In place; a value equal to the threshold becomes 255. Compared in double precision.
void threshold(imgdes& image1, int thre, double grayt) {
  for (int x = 0; x < measured_columns; ++x) {
    for (int y = 0; y < measured_rows; ++y) {
      const int gray = getpixelgray(image1, x, y);
      setpixelgray(image1, x, y, gray < thre + grayt ? 0 : 255);
    }
  }
}

void threshold_at_mean_and_show(imgdes& image1) {
  console::printf("\n threshold weighting value=60 ");
  const int thre = 60;
  const double grayt = print_mean_gray_value(image1);
  threshold(image1, thre, grayt);
  show_in_tile(image1, bottom_right_tile);
  // Two lines above the tile's caption line, which "AFTER THINNING" takes at the end.
  caption(53, 15, "AFTER THRESHOLDING  ");
}

// image3 = 255 - (255 - image1): a copy of the two-level image over the area.
void copy_two_level_image(ThinImages& images) {
  Inverse(images.oprimg, images.image2);
  Inverse(images.image1, images.image4);
  sub_image(images.image2, images.image4, images.image3);
}

// The thinned image alone (top right), over the two-level image (bottom right) and over
// the all-0 operand, so alone again (bottom left).
void show_thinned(ThinImages& images) {
  show_thinned_three_ways(images.image3, images.image1, images.oprimg, images.image2,
                          "AFTER THINNING          ");
}

}  // namespace

int run_thin() {
  ThinImages images;
  initialize_images(images);
  initialize_display();
  if (const int status = load_test_file(fname, images.image1); status != 0) return status;
  if (const int status = load_test_file(fname1, images.image2); status != 0) return status;
  show_original(images.image1);
  smooth_twice_and_show(images);
  threshold_at_mean_and_show(images.image1);
  copy_two_level_image(images);
  thin_column_runs(images.image3, thinning_limit);
  show_thinned(images);
  return 0;
}
