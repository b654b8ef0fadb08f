#pragma once
// Image files: TIFF, GIF and PCX, loaded into and saved from the image area.
#include <cstdint>

#include "imageops/imgdes.h"

constexpr int16_t FORMAT_GIF = -82;
constexpr int16_t FORMAT_PCX = -81;
constexpr int16_t FORMAT_TIFF = -80;

// Loads the file into the area of `img` from its top-left corner. A relative name that
// does not exist as given is looked for without regard to case in its folder.
// Returns 0 or a negative status; an unknown selector prints "\nError in File Format".
int16_t loadfile(const char* fname, int16_t format, imgdes& img);
// Writes the area of `img`; no partial file is left behind on failure. An unknown
// selector prints "\nError in File_Format".
int16_t savefile(const char* fname, int16_t format, imgdes& img);
