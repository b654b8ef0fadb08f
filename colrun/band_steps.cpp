// The steps that the column-run programs share: images, loads, the first tiles, the band.
#include "colrun/band_steps.h"

#include "imageops/imageops.h"

// Takes a column-run program from unset images to the picture it thins. start_column_run_program
// allocates, loads, shows and smooths; prepare_band_image goes on to the threshold and the band.
// The steps hand their results on in the buffers of one ColumnRunImages and reuse them, so their
// order is fixed, and a failed load returns its status before anything is shown.
void set_up_images_and_screen(ColumnRunImages& images) {
  initialize_image(images.image1);
  initialize_image(images.image2);
  initialize_image(images.image3);
  initialize_image(images.image4);
  initialize_image(images.oprimg);
  initialize_display();
}

int load_test_files(ColumnRunImages& images) {
  if (const int status = load_test_file(fname, images.image1); status != 0) return status;
  return load_test_file(fname1, images.image2);
}

void smooth_and_show(ColumnRunImages& images) {
  Lopass(images.image1, images.image3);
  show_in_tile(images.image3, top_right_tile);
  caption_tile(top_right_tile, "AFTER LOWPASS           ");
}

void binarize_and_show(ColumnRunImages& images, imgdes& two_level) {
  Binarize(two_level_threshold, images.image3, two_level);
  show_in_tile(two_level, bottom_left_tile);
  caption_tile(bottom_left_tile, "AFTER BINARIZATION      ");
}

void make_band_image(ColumnRunImages& images) {
  Inverse(images.oprimg, images.image2);  // overwrites the pixels of "test1.tif"
  // Must run before the next line, which replaces the smoothed pixels of image3 with a two-level
  // image.
  Lopass(images.image3, images.image4);
  Binarize(band_dark_threshold, images.image4, images.image3);
  Inverse(images.image3, images.image4);
  // A pixel smoothed once to 120 and twice to 90 gives 255 - 0 = 255; one at 30 and 20 gives 255 -
  // 255 = 0.
  sub_image(images.image2, images.image4, images.image3);
}

int start_column_run_program(ColumnRunImages& images) {
  set_up_images_and_screen(images);
  if (const int status = load_test_files(images); status != 0) return status;
  show_original(images.image1);
  smooth_and_show(images);
  return 0;
}

int prepare_band_image(ColumnRunImages& images) {
  if (const int status = start_column_run_program(images); status != 0) return status;
  binarize_and_show(images, images.oprimg);
  make_band_image(images);
  return 0;
}
