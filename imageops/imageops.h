#pragma once
// The image layer that the image programs call: standard images, the screen tiles,
// the whole-image operations and the filters, and image files.
//
// Every operation returns a status (imageops/status.h): 0 for success or a negative
// code. Operations name the source first and the result last; the result may be the
// source itself. The work size comes from the first image's area; of every other image
// only the top-left corner of its area is used. Images are passed by reference because
// the area check puts reversed corners in order in the caller's descriptor.
#include <cstdint>
#include <span>

#include "imageops/adjust.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"

// ---- Screen, tiles and captions -------------------------------------------------------

// Mode 18 on a VGA, else 16 on an EGA, then the 16-gray palette; -1 (and "No suitable
// display adapter found") without an adapter.
int16_t initialize_display();
// Draws the area of `img` with its top-left at screen (x, y); prints
// "\nError in displaying image" and returns the status on failure.
int16_t display_gray_image(int16_t mode, int16_t x, int16_t y, imgdes& img);
// Makes the area the whole buffer and fills it with 128.
int16_t clear_imagebuffer(imgdes& img);
// Shows the histogram of the area as a chart titled "HISTOGRAM OF <name>", waits for a
// key and restores the display.
int16_t draw_histogram(imgdes& img, const char* name);

// The kit's operations behind them.
int16_t viewega(int16_t mode, int16_t x, int16_t y, imgdes& img);
int16_t zeroimage(int16_t level, imgdes& img);
int16_t calchisto(std::span<uint32_t, 256> table, imgdes& img);
int16_t showhisto(int16_t mode, std::span<const uint32_t, 256> table, const char* heading,
                  const char* title, int16_t bar_color, int16_t text_color,
                  int16_t background_color);

// ---- Image operations ----------------------------------------------------------------

int16_t Binarize(int16_t level, imgdes& src, imgdes& res);  // v < level: 0, else 255
int16_t Inverse(imgdes& src, imgdes& res);                  // 255 - v
int16_t lookup_table(std::span<const uint8_t, 256> table, imgdes& src, imgdes& res);
int16_t add_image(imgdes& img1, imgdes& img2, imgdes& res);  // saturating at 255
int16_t sub_image(imgdes& img1, imgdes& img2, imgdes& res);  // clamped at 0
int16_t and_image(imgdes& img1, imgdes& img2, imgdes& res);  // bitwise AND
int16_t Copy_image(imgdes& src, imgdes& dst);
// Quarter turn clockwise of the area's top-left square (one less than the smaller side),
// the rest only mirrored: four turns do not restore an image, and callers rely on that.
int16_t rotate_90degree(imgdes& img);
// kernel: nine signed coefficients row by row, then the divisor.
int16_t Convolution(std::span<const int8_t, 10> kernel, imgdes& src, imgdes& res);

int16_t kodalith(int16_t level, imgdes& src, imgdes& res);
int16_t negative(imgdes& src, imgdes& res);
int16_t usetable(std::span<const uint8_t, 256> table, imgdes& src, imgdes& res);
int16_t addimage(imgdes& img1, imgdes& img2, imgdes& res);
int16_t subimage(imgdes& img1, imgdes& img2, imgdes& res);
int16_t andimage(imgdes& img1, imgdes& img2, imgdes& res);
int16_t copyimage(imgdes& src, imgdes& dst);
int16_t xchgxyaxis(imgdes& src, imgdes& res);
int16_t mirrorimage(imgdes& src, imgdes& res);
int16_t matrixconv(std::span<const int8_t, 10> kernel, imgdes& src, imgdes& res);

// ---- Filters: each returns 0; a failing convolution restores text mode, prints
// "\nError in Convolution, rcode = %d" and ends the program with status 1. --------------

int16_t Lopass(imgdes& srcimg, imgdes& resimg);
int16_t Highpass(imgdes& srcimg, imgdes& resimg);
int16_t Sharpening(imgdes& srcimg, imgdes& resimg);
int16_t Laplacian(imgdes& srcimg, imgdes& resimg);
int16_t Sobel(imgdes& srcimg, imgdes& resimg);
// Levels 120-140 become 0, the rest stay; prints "\nError at usetable()" on failure.
void gray_transformation(imgdes& srcimg, imgdes& resimg);
