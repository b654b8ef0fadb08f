// runthin's and runthin2's pipeline: the two-level image at 210, made thinnable, thinned.
#include "colrun/band_steps.h"
#include "colrun/column_run_programs.h"
#include "imageops/imageops.h"
#include "thin/thin_column_runs.h"

namespace {

constexpr int thinning_limit = 220;

// The one step in which the two programs differ.
enum class ThinnedImage {
  inverse,  // runthin: the dark regions become the runs
  lowpass,  // runthin2: the bright regions and their blurred rims are the runs
};

void make_thinnable(ColumnRunImages& images, ThinnedImage kind) {
  if (kind == ThinnedImage::inverse)
    Inverse(images.image4, images.image3);
  else
    Lopass(images.image4, images.image3);
}

void show_thinned(ColumnRunImages& images) {
  show_in_tile(images.image3, bottom_right_tile);
  caption_tile(bottom_right_tile, "AFTER THINNING          ");
}

int run_two_level_thinning(ThinnedImage kind) {
  ColumnRunImages images;
  if (const int status = start_column_run_program(images); status != 0) return status;
  binarize_and_show(images, images.image4);
  make_thinnable(images, kind);
  thin_column_runs(images.image3, thinning_limit);
  show_thinned(images);
  return 0;
}

}  // namespace

int run_runthin() {
  return run_two_level_thinning(ThinnedImage::inverse);
}

int run_runthin2() {
  return run_two_level_thinning(ThinnedImage::lowpass);
}
