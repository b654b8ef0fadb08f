// The TIFF reader on files that libtiff itself writes: every depth, photometric, layout
// and compression the reader must turn into the same gray image.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/image_file.h"
#include "io_test_support.h"

namespace {

using namespace io_test;

// With 16 x 16 tiles, 37 x 23 takes 3 x 2 tiles, the last column holding 5 image columns and the
// last row 7 image rows. A 1-bit row takes 5 bytes with 3 bits to spare, and strips of 5 rows end
// with one of 3.
constexpr uint32_t width = 37, height = 23;  // odd, so that tiles and bytes end part way

// The test tables fill this by position, so the order of the fields matters, and a field left out
// keeps its default: {"2-bit", 2} is one min-is-black sample, uncompressed, in strips of 5 rows.
struct TiffCase {
  std::string name;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  uint32_t rows_per_strip = 5;  // 0: tiles of 16 x 16
  uint16_t planar = PLANARCONFIG_CONTIG;
  bool alpha = false;  // the last sample is unassociated alpha
  bool big_endian = false;
};

// Gives 1 for 1 bit, 15 for 4 and 65535 for 16. The shift is done in 32 bits, so the depth has to
// stay below 32.
uint32_t max_value(uint16_t bits) {
  return (uint32_t{1} << bits) - 1;
}

// The sample values of the fixture: channel c of pixel (x, y).
uint32_t sample(const TiffCase& c, uint32_t x, uint32_t y, uint32_t channel) {
  // Runs from fully transparent at (0, 0) to fully opaque at (6, 5), where 240 + 15 = 255, so both
  // ends of the blend are met.
  if (c.alpha && channel == c.samples - 1u) return (x * 40 + y * 3) % 256;  // 8-bit alpha
  // Here the sample is an index into the colour map; the modulus keeps it inside the 16 entries of
  // a 4-bit palette or the 256 of an 8-bit one.
  if (c.photometric == PHOTOMETRIC_PALETTE) return (x + 2 * y) % (max_value(c.bits) + 1);
  // The pattern is in the high byte and the low byte is constant, so a reader that took the wrong
  // byte would give 165 everywhere instead of the pattern.
  if (c.bits == 16) return ((7 * x + 13 * y + 50 * channel) % 256) << 8 | 0xA5;
  // At 1 bit this is a checkerboard, since 7x + 13y is odd exactly where x + y is.
  return (7 * x + 13 * y + 50 * channel) % (max_value(c.bits) + 1);
}

// A colour map whose entry i is a colour with distinct red, green and blue.
std::vector<uint16_t> palette_channel(int channel) {
  // Always 256 entries, enough for 8-bit indices; a 4-bit file uses the first 16.
  std::vector<uint16_t> map(256);
  // Colour maps hold 16-bit values. Multiplying by 257 puts the same byte in both halves (37
  // becomes 0x2525), so a shift by 8 gives it back exactly. Entry 1 is red 37, green 117, blue
  // 197.
  for (int i = 0; i < 256; ++i)
    map[i] = static_cast<uint16_t>(((i * 37 + channel * 80) % 256) * 257);
  return map;
}

// The weights add up to 256 and 128 rounds to nearest, so equal channels come back unchanged. For
// (37, 117, 197) the sum is 26112, plus 128 is 26240, and the result 102.
unsigned luma(unsigned r, unsigned g, unsigned b) {
  return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

// The gray level the reader should give, from the samples by the documented rules.
int expected_gray(const TiffCase& c, uint32_t x, uint32_t y) {
  // 16-bit samples keep their high byte; smaller ones are stretched to 0-255. The division is
  // exact at 1, 2, 4 and 8 bits because 255 is a multiple of 1, 3, 15 and 255: a 2-bit 2 becomes
  // 170.
  auto eight_bit = [&](uint32_t channel) -> unsigned {
    const uint32_t v = sample(c, x, y, channel);
    return c.bits == 16 ? v >> 8 : v * 255 / max_value(c.bits);
  };
  // Handled first because the sample is an index, and scaling it as a level would be meaningless.
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    const uint32_t i = sample(c, x, y, 0);
    return static_cast<int>(
        luma(palette_channel(0)[i] >> 8, palette_channel(1)[i] >> 8, palette_channel(2)[i] >> 8));
  }
  // Inverted after the scaling: a 4-bit 3 becomes 51 and then 204.
  if (c.photometric == PHOTOMETRIC_MINISWHITE) return 255 - static_cast<int>(eight_bit(0));
  const unsigned gray = c.photometric == PHOTOMETRIC_MINISBLACK
                            ? eight_bit(0)
                            : luma(eight_bit(0), eight_bit(1), eight_bit(2));
  if (!c.alpha) return static_cast<int>(gray);
  // Alpha is used as stored, without scaling, so cases with alpha need 8-bit samples. Gray 100
  // under alpha 51 gives (5100 + 52020 + 127) / 255 = 224; alpha 0 gives white and alpha 255 the
  // gray itself.
  const unsigned alpha = sample(c, x, y, c.samples - 1u);
  return static_cast<int>((gray * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Packs `values` at `bits` each, most significant bit first; 16 bits in machine order.
std::vector<uint8_t> pack(const std::vector<uint32_t>& values, uint16_t bits, size_t bytes) {
  // Starts at zero because the values below 16 bits are OR-ed in; the spare bits at the end of a
  // row therefore stay zero.
  std::vector<uint8_t> packed(bytes);
  for (size_t i = 0; i < values.size(); ++i) {
    if (bits == 16) {
      // libtiff takes 16-bit samples in the machine's order and swaps them itself when the file
      // has the other one.
      const uint16_t v = static_cast<uint16_t>(values[i]);
      std::memcpy(&packed[2 * i], &v, 2);
    } else {
      // Value 5 at 2 bits starts at bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
      // No value crosses a byte, since 1, 2, 4 and 8 all divide 8.
      const size_t bit = i * bits;
      packed[bit / 8] |= static_cast<uint8_t>(values[i] << (8 - bits - bit % 8));
    }
  }
  return packed;
}

// Writes the image that sample() defines in the layout the case asks for, so that expected_gray()
// can predict the reading from the same formula. It returns void because the ASSERT macros leave
// by a plain return.
void write_fixture(const fs::path& path, const TiffCase& c) {
  // The second letter forces the byte order of the file; with "w" alone it would be the machine's.
  TIFF* tiff = TIFFOpen(path.c_str(), c.big_endian ? "wb" : "wl");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
  // Without this tag nothing in the file would say that the last sample is alpha and not one more
  // channel.
  if (c.alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // libtiff copies 1 << bits entries from each array, so the depth has to be set before the colour
  // map, and the vectors may go at the end of this block.
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r = palette_channel(0), g = palette_channel(1), b = palette_channel(2);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  const bool tiled = c.rows_per_strip == 0;
  if (tiled) {
    // TIFF wants tile sides that are multiples of 16, so this is the smallest tile there is.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, c.rows_per_strip);
  }
  const bool separate = c.planar == PLANARCONFIG_SEPARATE;
  // RGB in one plane has 3 samples per pixel in that plane; in separate planes it has 3 planes of
  // 1 sample each.
  const uint32_t planes = separate ? c.samples : 1, per_pixel = separate ? 1 : c.samples;
  // Row y of plane p, packed; rows below the image (for the last tiles) are zero.
  auto row_bytes = [&](uint32_t y, uint32_t plane, uint32_t columns) {
    std::vector<uint32_t> values;
    for (uint32_t x = 0; x < columns; ++x)
      for (uint32_t s = 0; s < per_pixel; ++s)
        values.push_back(y < height && x < width ? sample(c, x, y, separate ? plane : s) : 0);
    // Rounded up to whole bytes, as TIFF rows are: 37 pixels of 2 bits are 74 bits, in 10 bytes.
    return pack(values, c.bits, (size_t{columns} * per_pixel * c.bits + 7) / 8);
  };
  if (!tiled) {
    // One plane after the other, each from top to bottom: libtiff encodes a compressed strip as
    // its rows arrive and cannot go back within it.
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < height; ++y)
        ASSERT_EQ(TIFFWriteScanline(tiff, row_bytes(y, plane, width).data(), y,
                                    static_cast<uint16_t>(plane)),
                  1);
  } else {
    // Sizes as libtiff counts them: a 16 x 16 tile has rows of 2 bytes at 1 bit, and of 48 bytes
    // for 8-bit RGB.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
    const size_t tile_row = static_cast<size_t>(TIFFTileRowSize(tiff));
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t top = 0; top < height; top += 16)
        for (uint32_t left = 0; left < width; left += 16) {
          for (uint32_t r = 0; r < 16; ++r) {
            // Packs the row from the image's left edge to the tile's right one and keeps the last
            // tile_row bytes. For left = 32 at 1 bit that is 48 columns in 6 bytes, of which the
            // last 2 are the tile's: columns 32 to 36 from the image, then zeros. It works at
            // every depth because 16 columns always fill whole bytes.
            const std::vector<uint8_t> row = row_bytes(top + r, plane, left + 16);
            std::copy_n(row.end() - static_cast<long>(tile_row), tile_row,
                        tile.begin() + static_cast<long>(r * tile_row));
          }
          ASSERT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<uint16_t>(plane)),
                    0);
        }
  }
  // Closing flushes the last data and writes the directory, without which the file cannot be read.
  TIFFClose(tiff);
}

// Each case is written with libtiff, read with read_image and compared with expected_gray(), which
// works from the sample formulas and not from the file.
TEST(ReadTiff, EveryKindLibtiffWritesBecomesTheSameGray) {
  constexpr uint16_t none = COMPRESSION_NONE;
  const std::vector<TiffCase> cases = {
      {"bilevel", 1},
      {"bilevel min-is-white G4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, height},
      {"bilevel min-is-white G3", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3},
      {"bilevel tiled PackBits", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 0},
      {"2-bit", 2},
      {"4-bit min-is-white LZW", 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW},
      {"8-bit", 8},
      {"8-bit LZW big-endian", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 5,
       PLANARCONFIG_CONTIG, false, true},
      {"8-bit Deflate tiled", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 0},
      {"8-bit min-is-white PackBits", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS},
      {"8-bit one strip", 8, 1, PHOTOMETRIC_MINISBLACK, none, height},
      {"16-bit", 16},
      {"16-bit big-endian tiled", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0,
       PLANARCONFIG_CONTIG, false, true},
      {"16-bit min-is-white", 16, 1, PHOTOMETRIC_MINISWHITE},
      {"palette 8-bit", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW},
      {"palette 4-bit tiled", 4, 1, PHOTOMETRIC_PALETTE, none, 0},
      {"RGB", 8, 3, PHOTOMETRIC_RGB},
      {"RGB Deflate tiled", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0},
      {"RGB separate planes", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 5, PLANARCONFIG_SEPARATE},
      {"RGB 16-bit", 16, 3, PHOTOMETRIC_RGB, none, 4, PLANARCONFIG_CONTIG, false, true},
  };
  ScratchDir dir;
  for (const TiffCase& c : cases) {
    // The cases share one file name, so a failure can be told apart only by this trace.
    SCOPED_TRACE(c.name);
    write_fixture(dir / "in.tif", c);
    const thinlab::Image image = thinlab::io::read_image(dir / "in.tif");
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    std::vector<int> expected;
    // Row after row, the order in which pixels() lists the image.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) expected.push_back(expected_gray(c, x, y));
    EXPECT_EQ(pixels(image), expected);
  }
}

// libtiff premultiplies alpha on its own rounding; within a level of the exact blend.
TEST(ReadTiff, AlphaLiesOverWhite) {
  ScratchDir dir;
  // Colour in one plane, colour in separate planes, and gray: the alpha is sample 3 in the first
  // two and sample 1 in the last.
  const std::vector<TiffCase> cases = {
      {"RGBA", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 5, PLANARCONFIG_CONTIG, true},
      {"RGBA separate planes", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 5, PLANARCONFIG_SEPARATE,
       true},
      {"gray and alpha", 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 5, PLANARCONFIG_CONTIG,
       true},
  };
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_fixture(dir / "in.tif", c);
    const thinlab::Image image = thinlab::io::read_image(dir / "in.tif");
    // Compared pixel by pixel, since equality of whole vectors leaves no room for the tolerance of
    // one level.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        EXPECT_NEAR(image.at(x, y), expected_gray(c, x, y), 1) << x << ", " << y;
  }
}

// A 3 x 2 image stored with each Orientation value, through the gray path and the RGBA one.
TEST(ReadTiff, OrientationGivesTheUprightImage) {
  using Rows = std::vector<std::vector<int>>;
  // Entry n - 1 is the upright form, for orientation n, of the stored rows 1 2 3 and 4 5 6.
  // Orientations 5 to 8 swap the axes, so those are 2 wide and 3 high; 6, for one, is a quarter
  // turn clockwise.
  const Rows upright[] = {
      {{1, 2, 3}, {4, 5, 6}},   {{3, 2, 1}, {6, 5, 4}},   {{6, 5, 4}, {3, 2, 1}},
      {{4, 5, 6}, {1, 2, 3}},   {{1, 4}, {2, 5}, {3, 6}}, {{4, 1}, {5, 2}, {6, 3}},
      {{6, 3}, {5, 2}, {4, 1}}, {{3, 6}, {2, 5}, {1, 4}},
  };
  ScratchDir dir;
  for (uint16_t samples : {1, 3})
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(samples) + " samples, orientation " +
                   std::to_string(orientation));
      TIFF* tiff = TIFFOpen((dir / "in.tif").c_str(), "w");
      TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3);
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                   samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
      TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
      for (uint32_t y = 0; y < 2; ++y) {
        std::vector<uint8_t> row;
        // Every channel of a pixel gets the same value, 1 to 6, and the luma of equal channels is
        // that value, so one table serves both the gray and the RGB files.
        for (uint32_t x = 0; x < 3; ++x)
          row.insert(row.end(), samples, static_cast<uint8_t>(1 + x + 3 * y));
        TIFFWriteScanline(tiff, row.data(), y, 0);
      }
      TIFFClose(tiff);
      const thinlab::Image image = thinlab::io::read_image(dir / "in.tif");
      // Shaped by the size that was read, so an image whose axes were not swapped compares unequal
      // to the table.
      Rows rows(static_cast<size_t>(image.height()));
      for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x) rows[y].push_back(image.at(x, y));
      EXPECT_EQ(rows, upright[orientation - 1]);
    }
}

// The expected text names the sample count, depth, format and photometric. Only that beginning is
// compared, as rfind from position 0 does, and what follows the colon is left open.
TEST(ReadTiff, WhatLibtiffCannotTurnToColourIsRefused) {
  ScratchDir dir;
  TIFF* tiff = TIFFOpen((dir / "in.tif").c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  const float row[4] = {0, 0.25f, 0.5f, 1};
  // The cast is needed because libtiff takes a non-const buffer even for writing.
  TIFFWriteScanline(tiff, const_cast<float*>(row), 0, 0);
  TIFFClose(tiff);
  try {
    thinlab::io::read_image(dir / "in.tif");
    ADD_FAILURE() << "read";
  } catch (const thinlab::Error& error) {
    EXPECT_EQ(
        std::string(error.what())
            .rfind("unsupported TIFF (1 sample of 32 floating-point bits, photometric 1): ", 0),
        0u)
        << error.what();
  }
}

// A large gray file is decoded in bands of strips or of rows of tiles on several threads:
// the pixels, and the message for a file with two bad strips, must be those of a reading in
// order (bands of at least 4 M pixels, so 2048 x 4160 gives three).
TEST(ReadTiff, LargeGrayReadInBandsAsInOrder) {
  ScratchDir dir;
  const thinlab::Image image = gray_pattern(2048, 4160);
  const fs::path strips = dir / "strips.tif", tiles = dir / "tiles.tif";
  thinlab::io::write_image(strips, image, thinlab::io::Content::gray);  // strips of 128 rows
  TIFF* tiff = TIFFOpen(tiles.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2048);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4160);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 256);
  TIFFSetField(tiff, TIFFTAG_TILELENGTH, 256);
  std::vector<uint8_t> tile(256 * 256);
  // 4160 rows need 17 rows of tiles, the last with 64 image rows and zeros below them. The width
  // is exactly 8 tiles, so only the bottom edge needs a check.
  for (uint32_t top = 0; top < 4160; top += 256)
    for (uint32_t left = 0; left < 2048; left += 256) {
      for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
          tile[y * 256 + x] = top + y < 4160 ? image.at(left + x, top + y) : 0;
      ASSERT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, 0), 0);
    }
  TIFFClose(tiff);
  // Rows compared directly: pixel lists of this size would take most of the test's time.
  const auto same_rows = [&](const thinlab::Image& read) {
    // The sizes come first: with another width or height the row comparison would run past the
    // pixels of one image.
    if (read.width() != image.width() || read.height() != image.height()) return false;
    for (int64_t y = 0; y < image.height(); ++y)
      if (!std::equal(image.row(y), image.row(y) + image.width(), read.row(y))) return false;
    return true;
  };
  for (const fs::path& path : {strips, tiles})
    for (const int threads : {1, 3, 0})
      EXPECT_TRUE(same_rows(thinlab::io::read_image(path, {.threads = threads})))
          << path.filename() << " " << threads;
  // Strips 20 and 10 (rows 2560 and 1280, in the second band and the first) without a
  // Deflate header.
  Bytes bytes = read_file(strips);
  // Opened only to look up where the strips lie; the damage goes into the copy in memory, and
  // strips.tif stays whole.
  tiff = TIFFOpen(strips.c_str(), "r");
  for (const uint32_t strip : {20u, 10u})
    std::fill_n(bytes.begin() + static_cast<long>(TIFFGetStrileOffset(tiff, strip)), 4, 0xFF);
  TIFFClose(tiff);
  write_file(dir / "bad.tif", bytes);
  std::vector<std::string> messages;
  for (const int threads : {1, 0}) {
    try {
      thinlab::io::read_image(dir / "bad.tif", {.threads = threads});
      ADD_FAILURE() << "read with " << threads << " threads";
    } catch (const thinlab::Error& error) {
      messages.push_back(error.what());
    }
  }
  // A reading that did not fail adds no message, so the count has to be right before both are
  // indexed.
  ASSERT_EQ(messages.size(), 2u);
  // Strip 10 starts at row 10 x 128 = 1280. It has to be the one reported even if the band with
  // strip 20 fails sooner.
  EXPECT_EQ(messages[0].rfind("corrupt at row 1280: ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], messages[0]);
}

}  // namespace
