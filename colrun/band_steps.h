#pragma once
// The steps that the column-run programs share. bandthin, addthin and jointhin begin
// with steps 1 to 13 (prepare_band_image); runthin and runthin2 with steps 1 to 7
// (start_column_run_program). Each step function does exactly its steps, in order, and
// every program ends with wait_for_key_and_restore_text_mode. The steps that all image
// programs share (loads, tiles, captions) are in imageops/program_steps.h.
//
// Fatal failures (a file that does not load) are reported as imageops/program_steps.h
// says; the function returns the exit status 1 and the program must end with it. 0
// means go on.
#include <cstdint>

#include "imageops/imgdes.h"
#include "imageops/program_steps.h"

// The five standard images, allocated in this order and kept until the program ends.
// Roles in the band programs (bandthin, addthin, jointhin) after step 13:
struct ColumnRunImages {
  imgdes image1;  // "TEST.TIF", never changed
  imgdes image2;  // "test1.tif", then the inverse of the two-level image at 210
  imgdes image3;  // smoothed, then two-level at 50, then the band image
  imgdes image4;  // twice smoothed, then the inverse of the two-level image at 50
  imgdes oprimg;  // the two-level image at 210 (runthin, runthin2: never written)
};

constexpr int16_t two_level_threshold = 210;
constexpr int16_t band_dark_threshold = 50;  // the band keeps twice-smoothed values >= 50

// Steps 1-2: initialize_image for image1, image2, image3, image4, oprimg, then
// initialize_display (its result ignored).
void set_up_images_and_screen(ColumnRunImages& images);
// Steps 3-4: "TEST.TIF" into image1, "test1.tif" into image2, both as TIFF. 0 or 1.
[[nodiscard]] int load_test_files(ColumnRunImages& images);
// Step 7: Lopass(image1, image3), top-right tile, "AFTER LOWPASS           ".
void smooth_and_show(ColumnRunImages& images);
// Step 8: Binarize(210, image3, two_level), bottom-left tile, "AFTER BINARIZATION      ".
// The band programs pass oprimg, runthin and runthin2 pass image4.
void binarize_and_show(ColumnRunImages& images, imgdes& two_level);
// Steps 9-13: image3 becomes the band image, 255 where the once-smoothed value is below
// 210 and the twice-smoothed value is 50 or more; image2 and image4 as listed above.
void make_band_image(ColumnRunImages& images);

// Steps 1-7; steps 5-6 are show_original(image1). 0 or 1.
[[nodiscard]] int start_column_run_program(ColumnRunImages& images);
// Steps 1-13 of bandthin: steps 1-7, step 8 into oprimg, steps 9-13. 0 or 1.
[[nodiscard]] int prepare_band_image(ColumnRunImages& images);
