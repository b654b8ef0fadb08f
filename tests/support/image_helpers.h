#pragma once
// Images for the test suites: the standard image, random buffers, independent copies and
// every pixel of a buffer as rows of values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imageops/imgdes.h"

using Rows = std::vector<std::vector<int>>;

inline imgdes standard_image() {
  imgdes img;
  initialize_image(img);
  return img;
}

// A width x length buffer of random bytes; the area is the whole buffer.
inline imgdes random_image(int16_t width, int16_t length, std::mt19937& rng) {
  imgdes img;
  EXPECT_EQ(cmallocimage(img, width, length), 0);
  for (int32_t i = 0; i < int32_t{width} * length; ++i) img.ibuff[i] = static_cast<uint8_t>(rng());
  return img;
}

// Every pixel of the buffer, area or not.
inline Rows pixels(const imgdes& img) {
  Rows rows(static_cast<size_t>(img.ilength), std::vector<int>(img.iwidth));
  for (int y = 0; y < img.ilength; ++y)
    for (int x = 0; x < img.iwidth; ++x) rows[y][x] = getpixelgray(img, x, y);
  return rows;
}

// A separate buffer with the same pixels and area.
inline imgdes clone(const imgdes& img) {
  imgdes copy;
  EXPECT_EQ(cmallocimage(copy, img.iwidth, img.ilength), 0);
  std::copy_n(img.ibuff.get(), int32_t{img.iwidth} * img.ilength, copy.ibuff.get());
  setimagearea(copy, img.stx, img.sty, img.endx, img.endy);
  return copy;
}
