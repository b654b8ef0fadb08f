#pragma once
// PCX files: byte 0 the maker's mark 10, byte 2 = 1 (run-length coding), 8 bits a pixel
// and one plane; the 256-colour table, if any, at the end after the byte 12.
//
// Loading stores the pixel bytes as they are, from the top-left corner of the area, cut
// at its edges (the rest of the area keeps its values); when `img` has a palette (768
// bytes) and the file a colour table, the table is copied into it. Statuses: -1 invalid
// area, -4 no such file, -16 not a PCX of that kind, -7 image data that ends early.
#include <cstdint>

#include "imageops/imgdes.h"

struct PcxInfo {
  int width = 0;
  int height = 0;
  int bytes_per_line = 0;
};

int16_t pcxinfo(const char* fname, PcxInfo& info);
int16_t loadpcx(const char* fname, imgdes& img);
// Writes the area with the image's palette, or gray (entry i is gray i) when it has
// none. Returns 0, -1, -10 or -3; no partial file is left on failure.
int16_t savepcx(const char* fname, imgdes& img);
