#pragma once
// Column-run centre-line thinning as the programs use it: the rule of
// core/column_run_rule.h (each vertical run of bright pixels becomes the one pixel at its
// centre) over the top-left limit x limit square of an imgdes, in place.
//
// The programs' own bounds around the rule: for x in 0..limit-1 and, inside, y in
// 0..limit-1, a run starts at row y+1 only where (x, y) is exactly 0, and a run is counted
// only while y+k < limit, so one that reaches row limit ends there. Rows 0..limit are read
// and rows 1..limit+2 may be written, all as getpixelgray and setpixelgray would: rows
// below the image area are reached on purpose, a read off the buffer gives -1 and a write
// off it is not made. With the 256 x 244 standard image a limit of up to 241 stays inside
// the buffer. Nothing is allocated and nothing is reported.
#include "imageops/imgdes.h"

void thin_column_runs(imgdes& img, int limit);

// The plain form: column by column, every pixel through getpixelgray and setpixelgray.
// thin_column_runs gives the same image with the rule's strip form straight on the
// buffer; it uses this form itself when the buffer does not hold every pixel that the
// limit reaches, and the tests compare the two.
void thin_column_runs_by_pixel(imgdes& img, int limit);
