#pragma once
// addthin's thinning of the band image along both directions and their sum (its steps
// 14 to 28) and the sum shown over the two-level image (29-30), shared with jointhin,
// which joins the sum's lines first.
#include "colrun/band_steps.h"

// Both thinnings scan 239 columns and rows: the runs reach rows 234-241 below the image
// area on purpose; those rows hold 0, so every run ends at row 234 at the latest.
constexpr int both_directions_limit = 239;

// Steps 14-19: a copy of the band image into image4, then image3 thinned down its
// columns and shown alone (top right), over the loaded image (bottom right) and over
// the two-level image (bottom left), captioned "AFTER THINNING          ".
void thin_down_columns_and_show(ColumnRunImages& images);

// Steps 20-26: image4 turned three quarter turns, thinned down its columns (so along
// the rows of the band image) and turned once more, then shown as in steps 16-19 under
// "AFTER THINNING  ADDING  ". The fourth turn does not restore the frame of the image:
// most pixels of columns 0-22, columns 233-255 and rows 0-22 end at other places
// within that frame.
void thin_along_rows_and_show(ColumnRunImages& images);

// Steps 27-28: image2 = image4 + image3, the result, shown top left; "RESULT  " covers
// the first eight characters of "ORIGINAL IMAGE          " only.
void add_directions_and_show(ColumnRunImages& images);

// Steps 29-30 of addthin: image3 = image2 + oprimg, the result over the two-level image,
// shown bottom right; "RESULT  " covers the first eight characters of
// "AFTER THINNING  ADDING  ".
void show_result_over_two_level(ColumnRunImages& images);

// Steps 1-28: the band image, both thinnings and their sum in image2. 0, or the exit
// status 1 after a fatal failure already reported.
[[nodiscard]] int thin_both_directions(ColumnRunImages& images);
