// The thin program's pipeline: mean-based threshold and column-run thinning.
#include "thin/thin_program.h"

#include "imageops/imageops.h"
#include "platform/console.h"
#include "platform/video.h"
#include "thin/thin_column_runs.h"

namespace {

constexpr const char* fname = "TEST.TIF";
constexpr const char* fname1 = "test1.tif";
constexpr int16_t graphics_mode = 18;
constexpr int16_t text_mode = 3;
constexpr int thinning_limit = 220;
constexpr int fatal_exit_status = 1;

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

[[nodiscard]] int load_test_file(const char* name, imgdes& img) {
  const int16_t rcode = loadfile(name, FORMAT_TIFF, img);
  if (rcode == 0) return 0;
  setvideomode(text_mode);
  console::printf("\nError in loading %s, rcode = %d", name, rcode);
  return fatal_exit_status;
}

void show(imgdes& img, int16_t x, int16_t y) {
  display_gray_image(graphics_mode, x, y, img);
}

void caption(int column, int line, const char* text) {
  console::gotoxy(column, line);
  console::printf("%s", text);
}

// Only the first display is checked; a failure is reported and the pipeline goes on.
void show_original(imgdes& image1) {
  const int16_t rcode = display_gray_image(graphics_mode, 42, 2, image1);
  if (rcode != 0) {
    setvideomode(text_mode);
    console::printf("\n error displaying image, rcode = %d", rcode);
  }
  caption(15, 1, "ORIGINAL IMAGE          ");
}

void smooth_twice_and_show(ThinImages& images) {
  Lopass(images.image1, images.image3);
  Lopass(images.image3, images.image1);
  show(images.image1, 340, 2);
  caption(53, 1, "AFTER LOWPASS           ");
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
  show(image1, 340, 262);
  caption(53, 15, "AFTER THRESHOLDING  ");
}

// image3 = 255 - (255 - image1): a copy of the two-level image over the area.
void copy_two_level_image(ThinImages& images) {
  Inverse(images.oprimg, images.image2);
  Inverse(images.image1, images.image4);
  sub_image(images.image2, images.image4, images.image3);
}

void show_thinned(ThinImages& images) {
  show(images.image3, 340, 2);
  add_image(images.image3, images.image1, images.image2);
  show(images.image2, 340, 262);
  add_image(images.image3, images.oprimg, images.image2);
  show(images.image2, 42, 262);
  caption(53, 17, "AFTER THINNING          ");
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

void end_thin_run() {
  console::getch();
  setvideomode(text_mode);
}
