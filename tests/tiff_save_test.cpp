// TIFF saving: the strip layout libtiff reads back, the area saved from its corner, and
// the round trip to the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "files_test_support.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "run_program.h"

namespace {

using namespace files_test;
namespace fs = std::filesystem;

TEST(TiffSave, StandardImageGoesInEightStripsAndReloads) {
  ScratchDir dir;
  imgdes img = patterned_standard_image();
  ASSERT_EQ(savefile((dir / "out.tif").c_str(), FORMAT_TIFF, img), 0);

  // Opened with libtiff itself, so the strip layout is checked independently of loadfile.
  TIFF* tiff = TIFFOpen((dir / "out.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint32_t rows_per_strip = 0;
  uint16_t bits = 0, compression = 0;
  uint64_t* counts = nullptr;
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  // libtiff hands back a pointer to its own array, not a copy, so counts must be read before
  // TIFFClose.
  TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
  EXPECT_EQ(TIFFNumberOfStrips(tiff), 8u);
  EXPECT_EQ(rows_per_strip, 32u);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  // A full strip is 32 rows of 256 bytes, 8192; seven cover 224 rows, and the last 2560 bytes are
  // 10 more, 234 rows in all.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(counts[i], i < 7 ? 8192u : 2560u) << i;
  TIFFClose(tiff);

  imgdes back = standard_image();
  ASSERT_EQ(loadfile((dir / "out.tif").c_str(), FORMAT_TIFF, back), 0);
  // Compares all 244 buffer rows, so the ten below the 234 saved must also agree in both images.
  EXPECT_EQ(std::memcmp(back.ibuff.get(), img.ibuff.get(), 256 * 244), 0);
}

TEST(TiffSave, SmallAreaGoesInOneStripFromItsCorner) {
  ScratchDir dir;
  imgdes img = patterned_standard_image();
  // Both corners are inclusive: 139 - 100 + 1 = 40 columns and 79 - 50 + 1 = 30 rows.
  setimagearea(img, 100, 50, 139, 79);  // 40 x 30 = 1200 bytes
  ASSERT_EQ(savefile((dir / "out.tif").c_str(), FORMAT_TIFF, img), 0);
  const Decoded saved = libtiff_decode(dir / "out.tif");
  // The size must hold before the loop below indexes pixels with a row length of 40.
  ASSERT_EQ(saved.width, 40u);
  ASSERT_EQ(saved.length, 30u);
  TIFF* tiff = TIFFOpen((dir / "out.tif").c_str(), "r");
  EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
  TIFFClose(tiff);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(saved.pixels[y * 40 + x], pattern(x + 100, y + 50));
}

}  // namespace
