// The descriptor, the area check and single-pixel access.
#include "imageops/imgdes.h"
#include "image_helpers.h"

#include <gtest/gtest.h>

namespace {

// Exercises the image descriptor through its free functions: allocation, reading and writing one
// gray pixel, and validating the selected area. standard_image supplies a 256 x 244 buffer whose
// area stops at row 233, so buffer bounds and area bounds can be told apart. Results come back as
// status codes, 0 for success and negative for a refusal, while getpixelgray returns the level
// itself or -1.
TEST(InitializeImage, MakesTheStandardImage) {
  imgdes img = standard_image();
  EXPECT_EQ(img.iwidth, 256);
  EXPECT_EQ(img.ilength, 244);
  EXPECT_EQ(img.stx, 0);
  EXPECT_EQ(img.sty, 0);
  EXPECT_EQ(img.endx, 255);
  EXPECT_EQ(img.endy, 233);
  EXPECT_EQ(img.ehandle, 0);
  EXPECT_EQ(img.palette, nullptr);
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(getpixelgray(img, x, y), 0) << x << "," << y;
}

TEST(CmallocImage, SizeIsFormedIn32Bits) {
  imgdes img;
  ASSERT_EQ(cmallocimage(img, 256, 244), 0);
  // Offset 243 * 256 + 255 = 62463 is beyond a signed 16-bit integer, so narrow size or offset
  // arithmetic would miss this byte.
  EXPECT_EQ(setpixelgray(img, 255, 243, 7), 0);  // the last of 62,464 bytes
  EXPECT_EQ(img.ibuff[62463], 7);
  EXPECT_EQ(img.endx, 255);
  EXPECT_EQ(img.endy, 243);
}

TEST(CmallocImage, NonPositiveSizeLeavesTheDescriptorUnchanged) {
  imgdes img = standard_image();
  // The raw address shows that a refused allocation neither frees nor replaces the buffer already
  // held.
  const auto* before = img.ibuff.get();
  EXPECT_EQ(cmallocimage(img, 0, 10), -14);
  EXPECT_EQ(cmallocimage(img, -256, 244), -14);
  EXPECT_EQ(img.ibuff.get(), before);
  EXPECT_EQ(img.endy, 233);
}

TEST(Descriptor, CopiesShareThePixels) {
  imgdes a = standard_image();
  imgdes b = a;
  setpixelgray(b, 3, 4, 99);
  EXPECT_EQ(getpixelgray(a, 3, 4), 99);
}

struct PixelCase {
  int x, y, level;
  int16_t set_status;
  int16_t get_status;  // what getpixelgray reads there afterwards
};

TEST(PixelAccess, ChecksTheBufferNotTheArea) {
  const PixelCase cases[] = {
      {0, 0, 10, 0, 10},       {255, 243, 20, 0, 20},  // both buffer corners
      {0, 238, 30, 0, 30},     {0, 240, 40, 0, 40},    // below the area, inside the buffer
      {0, 244, 50, -1, -1},    {-1, 0, 50, -1, -1},    {256, 0, 50, -1, -1},
      {0, -1, 50, -1, -1},     {5, 5, 256, -5, 0},     {5, 5, -1, -5, 0},
      {300, 5, 999, -1, -1},  // the position is checked before the level
  };
  for (const auto& c : cases) {
    // A fresh image per case keeps earlier writes out; a refused level therefore reads back as the
    // initial 0.
    imgdes img = standard_image();
    EXPECT_EQ(setpixelgray(img, c.x, c.y, c.level), c.set_status) << c.x << "," << c.y;
    EXPECT_EQ(getpixelgray(img, c.x, c.y), c.get_status) << c.x << "," << c.y;
  }
}

TEST(PixelAccess, RefusesRowsWiderThanTheLimit) {
  imgdes img;
  // Allocation accepts a width of 4049, yet access is refused even at pixel 0,0, so the limit
  // belongs to the pixel functions.
  ASSERT_EQ(cmallocimage(img, 4049, 1), 0);
  EXPECT_EQ(getpixelgray(img, 0, 0), -1);
  EXPECT_EQ(setpixelgray(img, 0, 0, 1), -1);
}

TEST(AreaCheck, SwapsReversedCornersInTheCallersDescriptor) {
  imgdes img = standard_image();
  setimagearea(img, 255, 233, 0, 0);
  EXPECT_EQ(check_image_area(img), 0);
  EXPECT_EQ(img.stx, 0);
  EXPECT_EQ(img.sty, 0);
  EXPECT_EQ(img.endx, 255);
  EXPECT_EQ(img.endy, 233);
}

TEST(AreaCheck, RejectsAreasOutsideTheBuffer) {
  struct Area {
    int16_t stx, sty, endx, endy;
    int16_t expected;
  };
  // Row 243 is the last in the buffer, so 244 fails; 300..200 becomes 200..300, still past column
  // 255.
  const Area cases[] = {
      {0, 0, 255, 243, 0},  {0, 0, 255, 244, -1}, {0, 0, 256, 233, -1},
      {-1, 0, 10, 10, -1},  {0, -1, 10, 10, -1},  {300, 5, 200, 5, -1},  // swapped, then too wide
  };
  for (const auto& c : cases) {
    imgdes img = standard_image();
    setimagearea(img, c.stx, c.sty, c.endx, c.endy);
    EXPECT_EQ(check_image_area(img), c.expected) << c.stx << "," << c.sty << "," << c.endx;
  }
  imgdes empty;
  EXPECT_EQ(check_image_area(empty), -1);
}

}  // namespace
