#pragma once
// The image descriptor and single-pixel access.
//
// An image is one block of 8-bit gray pixels, ilength rows of iwidth bytes, row after
// row from the top: pixel (x, y), x the column and y the row, is at offset
// y * iwidth + x (formed in 32 bits). The image area, columns stx..endx and rows
// sty..endy with both corners included, is what whole-image operations read and write;
// single-pixel access ignores it and reaches the whole buffer.
//
// The standard image (initialize_image) is 256 x 244 pixels, zero-filled, with the area
// columns 0-255 and rows 0-233; rows 234-243 are reached only pixel by pixel.
//
// A descriptor is a plain value. Copying it copies the reference to the pixels, never
// the pixels: the buffer is shared by every copy and lives until the last one goes.
#include <cstdint>
#include <memory>

#include "status.h"

struct imgdes {
  std::shared_ptr<uint8_t[]> ibuff;  // the pixels; empty when there is no buffer
  int16_t ehandle = 0;               // expanded-memory handle: never used, kept 0
  int16_t xhandle = 0;               // extended-memory handle: never used, kept 0
  int16_t stx = 0;                   // first column of the area
  int16_t sty = 0;                   // first row of the area
  int16_t endx = 0;                  // last column of the area (inclusive)
  int16_t endy = 0;                  // last row of the area (inclusive)
  int16_t iwidth = 0;                // pixels (bytes) in one buffer row
  int16_t ilength = 0;               // rows in the buffer
  std::shared_ptr<uint8_t[]> palette;  // red, green, blue bytes an entry; no program sets it
  int16_t palsize = 0;               // bytes loaded into palette, three a colour
  int16_t reserved = 0;              // not used; kept 0
};

// Pixel access refuses rows wider than this, and the area check columns at or past it.
constexpr int16_t max_image_width = 4048;

// Sets every field to 0 or empty.
void zeroimgdes(imgdes& img);

// Stores the four area fields exactly as given; a reversed rectangle is put in order by
// the next area check.
void setimagearea(imgdes& img, int16_t stx, int16_t sty, int16_t endx, int16_t endy);

// Allocates width x length zero bytes (the product in 32 bits) and makes the area the
// whole buffer; keeps palette, palsize and reserved. Returns 0, or -14 (descriptor
// unchanged) when the memory cannot be had or the size is not positive.
int16_t cmallocimage(imgdes& img, int16_t width, int16_t length);

// The area check that every whole-image operation starts with: the descriptor must have
// a buffer; reversed corners are swapped in the caller's descriptor; then the area must
// lie inside the buffer with stx, sty >= 0 and endx < 4048. Returns 0 or -1.
int16_t check_image_area(imgdes& img);

// True when `img` has room for a w x h block from the corner of its area (stx, sty).
inline bool has_room(const imgdes& img, int w, int h) {
  return img.stx + w <= img.iwidth && img.sty + h <= img.ilength;
}

inline int area_width(const imgdes& img) { return img.endx - img.stx + 1; }
inline int area_height(const imgdes& img) { return img.endy - img.sty + 1; }

// Pointer to pixel (x, y); the caller has checked the position.
inline uint8_t* pixel_at(const imgdes& img, int x, int y) {
  return img.ibuff.get() + static_cast<int32_t>(y) * img.iwidth + x;
}

namespace detail {
inline bool inside_buffer(const imgdes& img, int x, int y) {
  return img.ibuff && img.iwidth <= max_image_width && x >= 0 && x < img.iwidth && y >= 0 &&
         y < img.ilength;
}
}  // namespace detail

// Gray level 0-255 of pixel (x, y) anywhere in the buffer, or -1 off the buffer.
inline int16_t getpixelgray(const imgdes& img, int x, int y) {
  if (!detail::inside_buffer(img, x, y)) return status::bad_area;
  return *pixel_at(img, x, y);
}

// Stores `level` at pixel (x, y): 0, or -1 off the buffer, or -5 for a level outside
// 0-255 (checked after the position); nothing is stored on failure.
inline int16_t setpixelgray(const imgdes& img, int x, int y, int level) {
  if (!detail::inside_buffer(img, x, y)) return status::bad_area;
  if (level < 0 || level > 255) return status::bad_argument;
  *pixel_at(img, x, y) = static_cast<uint8_t>(level);
  return status::ok;
}

// Makes `img` a standard image. When the memory cannot be had it prints
// "\nNot enough memory to load image" and ends the program with status 1.
int16_t initialize_image(imgdes& img);
