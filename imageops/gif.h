#pragma once
// GIF files through giflib: only files signed "GIF87a" are taken; saving writes GIF87a.
//
// Loading takes the first image of the file (its place on the logical screen aside) and
// stores its colour indices as they are, from the top-left corner of the area, cut at
// the area's edges (the rest of the area keeps its values). When `img` has a palette
// (768 bytes) the image's colour table is copied into it. Statuses: -1 invalid area,
// -4 no such file, -17 not a GIF87a file with an image in it, -7 image data that cannot
// be read whole.
#include <cstdint>

#include "imageops/imgdes.h"

struct GifInfo {
  int width = 0;
  int height = 0;
  int colours = 0;  // entries of the colour table that applies to the first image
  bool interlaced = false;
};

int16_t gifinfo(const char* fname, GifInfo& info);
int16_t loadgif(const char* fname, imgdes& img);
// Writes the area as a GIF87a of 256 colours: the image's palette when it has one, else
// gray (entry i is gray i). Returns 0, -1, -10 or -3; no partial file is left on failure.
int16_t savegif(const char* fname, imgdes& img);
