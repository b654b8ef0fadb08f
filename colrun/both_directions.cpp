// The band image thinned down the columns and, by quarter turns, along the rows.
#include "colrun/both_directions.h"

#include "imageops/imageops.h"
#include "thin/thin_column_runs.h"

namespace {

constexpr int turns_to_stand_rows_up = 3;

// The thinned image alone (top right, under the kept "AFTER LOWPASS" caption), over the
// loaded image (bottom right) and over the two-level image (bottom left, under the kept
// "AFTER BINARIZATION" caption); `text` goes under the bottom-right tile.
void show_thinned(ColumnRunImages& images, imgdes& thinned, const char* text) {
  show_thinned_three_ways(thinned, images.image1, images.oprimg, images.image2, text);
}

}  // namespace

void thin_down_columns_and_show(ColumnRunImages& images) {
  Copy_image(images.image3, images.image4);
  thin_column_runs(images.image3, both_directions_limit);
  show_thinned(images, images.image3, "AFTER THINNING          ");
}

void thin_along_rows_and_show(ColumnRunImages& images) {
  // The turns' results are ignored: a failing turn prints its own message and the
  // pipeline goes on.
  for (int turn = 0; turn < turns_to_stand_rows_up; ++turn) rotate_90degree(images.image4);
  thin_column_runs(images.image4, both_directions_limit);
  rotate_90degree(images.image4);
  show_thinned(images, images.image4, "AFTER THINNING  ADDING  ");
}

void add_directions_and_show(ColumnRunImages& images) {
  add_image(images.image4, images.image3, images.image2);
  show_in_tile(images.image2, top_left_tile);
  caption_tile(top_left_tile, "RESULT  ");
}

void show_result_over_two_level(ColumnRunImages& images) {
  add_image(images.image2, images.oprimg, images.image3);
  show_in_tile(images.image3, bottom_right_tile);
  caption_tile(bottom_right_tile, "RESULT  ");
}

int thin_both_directions(ColumnRunImages& images) {
  if (const int status = prepare_band_image(images); status != 0) return status;
  thin_down_columns_and_show(images);
  thin_along_rows_and_show(images);
  add_directions_and_show(images);
  return 0;
}
