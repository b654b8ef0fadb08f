#pragma once
// Column-run centre-line thinning: each vertical run of bright pixels becomes the one
// pixel at its centre, one column at a time, in place.
//
// For x in 0..limit-1 and, inside, y in 0..limit-1: a run starts at row y+1 only where
// (x, y) is exactly 0 and (x, y+1) is not 0. It is counted down while the value under
// examination is above 10 and y+k < limit; then rows y+1..y+k+2 become 0, except row
// y+k/2, which becomes 255 when k >= 2. A run of L bright pixels ended by a value of 10
// or less gives k = L+1, so the kept row is the middle one (the upper middle when L is
// even), and the clearing reaches the ending pixel and the two rows below it.
//
// y always moves on by one, also after a run: the scan passes again through what it has
// just rewritten, and a run that starts one or two rows below the end of another loses
// its top rows before it is thinned on its own. Both effects are intended.
//
// Rows 0..limit are read and rows 1..limit+2 may be written, all through getpixelgray and
// setpixelgray: rows below the image area are reached on purpose, a read off the buffer
// gives -1 and a write off it is not made. With the 256 x 244 standard image a limit of
// up to 241 stays inside the buffer. Nothing is allocated and nothing is reported.
#include "imageops/imgdes.h"

void thin_column_runs(imgdes& img, int limit);

// The plain form: column by column, every pixel through getpixelgray and setpixelgray.
// thin_column_runs gives the same image, sixteen columns at a time straight on the
// buffer; it uses this form itself when the buffer does not hold every pixel that the
// limit reaches or is narrower than 16 columns, and the tests compare the two.
void thin_column_runs_by_pixel(imgdes& img, int limit);
