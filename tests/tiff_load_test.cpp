// TIFF loading: the status of each kind of file and of tag, and the pixels of each size,
// byte order, coding, strip layout and palette against libtiff's own decoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files_test_support.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "run_program.h"

namespace {

using namespace files_test;
namespace fs = std::filesystem;

// The buffer has exactly the given size and the area is left as cmallocimage sets it; the libtiff
// comparison relies on that area covering the whole image.
imgdes image_of(int16_t width, int16_t length) {
  imgdes img;
  cmallocimage(img, width, length);
  return img;
}

// loadfile takes a path, so the bytes go through a real file. The scratch folder lives until the
// return value has been computed, then removes the file; the pixels stay in the caller's img.
int16_t load_tiff_bytes(const Bytes& bytes, imgdes& img) {
  ScratchDir dir;
  write_file(dir / "TEST.TIF", bytes);
  return loadfile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img);
}

// For tests that need only the status: the image is dropped on return.
int16_t load_tiff_bytes(const Bytes& bytes) {
  imgdes img = standard_image();
  return load_tiff_bytes(bytes, img);
}

// Rows follow each other without padding, so pixel (x, y) is byte y * width + x. Tests that cut
// this into strips count on it: with width 10, row 4 starts at byte 40.
Bytes pattern_bytes(int width, int length) {
  Bytes data(static_cast<size_t>(width) * length);
  for (int y = 0; y < length; ++y)
    for (int x = 0; x < width; ++x) data[static_cast<size_t>(y) * width + x] = pattern(x, y);
  return data;
}

// ---- TIFF statuses --------------------------------------------------------------------

struct StatusCase {
  // In the cases below, 0 means loaded, -6 a file or tag that is malformed or not accepted, -7 a
  // directory, offset array or strip that runs out of bounds, and -9 a well-formed image whose
  // depth or coding is not handled.
  const char* name;
  Bytes file;
  int16_t expected;
};

// Filler tags count up from 40000, above the tags the tests set, so the directory stays in the
// ascending order TIFF asks for. The tag numbers mean nothing to the loader, which leaves the
// number of entries as the only thing that varies: 682 must load and 683 must not.
std::vector<Field> padded_to(std::vector<Field> fields, size_t entries) {
  for (uint16_t tag = 40000; fields.size() < entries; ++tag) fields.push_back({tag, SHORT, {0}});
  return fields;
}

std::vector<StatusCase> status_cases() {
  // 16 x 8 pixels make 128 bytes, the StripByteCounts value written out in the SHORT case below.
  const Bytes data = pattern_bytes(16, 8);
  const auto good = gray_fields(16, 8);
  const auto tiff = [&](const std::vector<Field>& fields, TiffLayout layout = {}) {
    return build_tiff(fields, data, layout);
  };
  Bytes bad_order = tiff(good);
  // The first two bytes of a TIFF give its byte order, "II" or "MM"; changing the second alone
  // makes the invalid mix "IM".
  bad_order[1] = 'M';
  // One strip runs to the end of the file whatever its byte count: start it near the end.
  const size_t file_size = tiff(good).size();
  // Only 20 bytes are left from this start to the end of the file, while the strip needs 128.
  // Replacing one offset by another does not change the file's length, so the size measured on the
  // good file still holds.
  Bytes truncated = tiff(with(good, {273, LONG, {static_cast<uint32_t>(file_size - 20)}}));
  return {
      {"well formed", tiff(good), 0},
      {"a text file", text_bytes("This is not an image, just words.\n"), -6},
      {"an empty file", {}, -6},
      {"byte order IM", bad_order, -6},
      {"version 43", tiff(good, {.version = 43}), -6},
      {"big-endian twin", tiff(good, {.big_endian = true}), 0},
      {"directory past the end", tiff(good, {.directory_offset = 1 << 20}), -7},
      {"682 entries", tiff(padded_to(good, 682)), 0},
      {"683 entries", tiff(padded_to(good, 683)), -7},
      {"no StripOffsets", tiff(without(good, 273)), -6},
      {"no ImageWidth", tiff(without(good, 256)), -6},
      {"zero ImageLength", tiff(with(good, {257, LONG, {0}})), -6},
      {"four BitsPerSample", tiff(with(good, {258, SHORT, {8, 8, 8, 8}})), -6},
      {"BitsPerSample as ASCII", tiff(with(good, {258, ASCII, {8}})), -6},
      {"three BitsPerSample, first 8", tiff(with(good, {258, SHORT, {8, 1, 1}})), 0},
      {"DocumentName as SHORT", tiff(with(good, {269, SHORT, {65}})), -6},
      {"DocumentName as ASCII", tiff(with(good, {269, ASCII, {'a', 'b', 'c', 0}})), 0},
      {"StripOffsets as RATIONAL", tiff(with(good, {273, RATIONAL, {8, 1}})), -6},
      {"StripOffsets and counts as SHORT",
       tiff(with(with(good, {273, SHORT, {8}}), {279, SHORT, {128}})), 0},
      {"no RowsPerStrip: one strip", tiff(without(good, 278)), 0},
      {"BitsPerSample as LONG", tiff(with(good, {258, LONG, {8}})), 0},
      {"two samples", tiff(with(good, {277, SHORT, {2}})), -6},
      {"bilevel uncompressed", tiff(with(good, {258, SHORT, {1}})), -9},
      {"no BitsPerSample: bilevel", tiff(without(good, 258)), -9},
      {"16 bits", tiff(with(good, {258, SHORT, {16}})), -9},
      {"4 bits PackBits", tiff(with(with(good, {258, SHORT, {4}}), {259, SHORT, {32773}})), -9},
      {"JPEG compression", tiff(with(good, {259, SHORT, {7}})), -9},
      {"LZW Predictor 2", tiff(with(with(good, {259, SHORT, {5}}), {317, SHORT, {2}})), -9},
      {"strip past the end", tiff(with(good, {273, LONG, {1 << 20}})), -7},
      {"strip cut short", truncated, -7},
      {"StripOffsets array past the end",
       [&] {
         // Two LONGs take 8 bytes and do not fit the 4-byte value slot of a directory entry, so
         // they are stored apart from it. Cutting 4 bytes leaves the first offset whole and puts
         // the second past the end of the file.
         Bytes file = tiff(with(good, {273, LONG, {8, 8}}));
         file.resize(file.size() - 4);  // the two offsets are the last bytes
         return file;
       }(),
       -7},
  };
}

TEST(TiffLoad, StatusOfEachKindOfFile) {
  for (const StatusCase& c : status_cases())
    EXPECT_EQ(load_tiff_bytes(c.file), c.expected) << c.name;
}

// Each tag is written three ways with the same value: as a BYTE, as two SHORTs and as one LONG.
// Only the type or the count differs, so a refusal can come from nothing else. BitsPerSample and
// the strip tags are absent from the list because they may hold several values.
TEST(TiffLoad, SingleValueTagsMustBeOneShortOrLong) {
  const auto good = gray_fields(16, 8);
  const Bytes data = pattern_bytes(16, 8);
  for (uint16_t tag : {256, 257, 259, 262, 277, 278, 284, 317}) {
    // The tag keeps the value it has in the good file, so that the LONG form still describes the
    // same image; 1 is used for a tag the good file does not set.
    uint32_t value = 1;
    for (const Field& f : good)
      if (f.tag == tag) value = f.values[0];
    EXPECT_EQ(load_tiff_bytes(build_tiff(with(good, {tag, BYTE, {value}}), data)), -6) << tag;
    EXPECT_EQ(load_tiff_bytes(build_tiff(with(good, {tag, SHORT, {value, value}}), data)), -6)
        << tag;
    EXPECT_EQ(load_tiff_bytes(build_tiff(with(good, {tag, LONG, {value}}), data)), 0) << tag;
  }
}

TEST(TiffLoad, StatusOfFilesFromOtherWriters) {
  // The last entry is a folder: it must give the same -4 as a name that does not exist.
  const struct {
    const char* file;
    int16_t expected;
  } cases[] = {{"rgb.tif", -6},          {"bilevel_g4.tif", -9},
               {"gray16.tif", -9},       {"gray_lzw_predictor2.tif", -9},
               {"no-such-file.tif", -4}, {".", -4}};
  for (const auto& c : cases) {
    imgdes img = standard_image();
    EXPECT_EQ(loadfile((fixtures / c.file).c_str(), FORMAT_TIFF, img), c.expected) << c.file;
  }
}

TEST(TiffLoad, InvalidAreaIsRefusedAfterTheFileCheck) {
  imgdes img = standard_image();
  // endy is the last row of the area, counted in, and the buffer has rows 0 to 243, so 244 is one
  // row too far. The same bad area with a missing file gives -4 instead of -1, which shows which
  // check comes first.
  img.endy = 244;
  EXPECT_EQ(loadfile((fixtures / "gray_ii.tif").c_str(), FORMAT_TIFF, img), -1);
  EXPECT_EQ(loadfile((fixtures / "missing.tif").c_str(), FORMAT_TIFF, img), -4);
}

// ---- TIFF pixels ------------------------------------------------------------------------

TEST(TiffLoad, LargerImageIsCutToTheArea) {
  imgdes img = standard_image();
  ASSERT_EQ(loadfile((fixtures / "gray512_lzw.tif").c_str(), FORMAT_TIFF, img), 0);
  // All 244 rows are read, not just the area's 234: rows 234-243 must keep their initial 0
  // although the file has pixels for them.
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(getpixelgray(img, x, y), y < 234 ? pattern(x, y) : 0) << x << "," << y;
}

TEST(TiffLoad, SmallerImageFillsTheCornerOfTheAreaAndKeepsTheRest) {
  imgdes img = standard_image();
  // A fill of 9 tells pixels left alone from pixels cleared to 0.
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, 9);
  setimagearea(img, 20, 10, 255, 233);
  ASSERT_EQ(loadfile((fixtures / "gray_ii.tif").c_str(), FORMAT_TIFF, img), 0);
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) {
      // The file is 100 x 100 and lands at the area's corner (20, 10), so it covers columns 20-119
      // and rows 10-109. Pixel (20, 10) gets pattern(0, 0); the rest of the area, such as column
      // 120, keeps its 9.
      const bool loaded = x >= 20 && x < 120 && y >= 10 && y < 110;
      ASSERT_EQ(getpixelgray(img, x, y), loaded ? pattern(x - 20, y - 10) : 9) << x << "," << y;
    }
}

// Every accepted kind that libtiff and ImageMagick write loads to libtiff's own pixels,
// both into a buffer of the image's own size and cut into a standard image.
TEST(TiffLoad, MatchesLibtiffForEveryAcceptedKind) {
  for (const char* name :
       {"gray_ii.tif", "gray_mm.tif", "gray_strips7.tif", "gray_onestrip.tif", "gray_packbits.tif",
        "gray_lzw_mm.tif", "gray512_lzw.tif", "gray4.tif", "palette.tif"}) {
    const fs::path path = fixtures / name;
    const Decoded reference = libtiff_decode(path);
    // An empty decoding would run the loops below zero times and let the test pass without
    // comparing a pixel.
    ASSERT_GT(reference.width, 0u) << name;
    imgdes whole =
        image_of(static_cast<int16_t>(reference.width), static_cast<int16_t>(reference.length));
    imgdes cut = standard_image();
    ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, whole), 0) << name;
    ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, cut), 0) << name;
    for (uint32_t y = 0; y < reference.length; ++y)
      for (uint32_t x = 0; x < reference.width; ++x) {
        const int expected = reference.pixels[size_t{y} * reference.width + x];
        ASSERT_EQ(getpixelgray(whole, x, y), expected) << name << " " << x << "," << y;
        // The standard image takes only columns 0-255 and rows 0-233; beyond them a larger file is
        // compared through whole alone.
        if (x < 256 && y < 234) {
          ASSERT_EQ(getpixelgray(cut, x, y), expected) << name;
        }
      }
  }
}

// Samples of 4 to 7 bits packed first-sample-high, rows padded to whole bytes, over an
// odd width so that samples straddle bytes: each lands in the high bits of its byte.
TEST(TiffLoad, PackedSamplesLandInTheHighBits) {
  constexpr int width = 13, length = 5;
  for (uint32_t bits = 4; bits <= 7; ++bits) {
    // Rounded up to whole bytes: 13 samples of 5 bits are 65 bits, so a row takes 9 bytes and its
    // last 7 bits are padding.
    const size_t row_bytes = (width * bits + 7) / 8;
    Bytes data(row_bytes * length);
    const auto sample = [&](int x, int y) {
      return static_cast<uint32_t>(x * 7 + y * 3) % (1u << bits);
    };
    for (int y = 0; y < length; ++y)
      for (int x = 0; x < width; ++x)
        for (uint32_t b = 0; b < bits; ++b)
          if (sample(x, y) >> (bits - 1 - b) & 1) {
            // Bit b = 0 is the sample's highest and goes first. With 5 bits, sample 1 starts at
            // bit 5 of the row: three of its bits end byte 0 and two begin byte 1.
            const size_t bit = static_cast<size_t>(x) * bits + b;
            data[y * row_bytes + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
          }
    // The byte count must be that of the packed rows: at 4 bits, 7 bytes x 5 rows = 35 rather than
    // one byte for each of the 65 pixels.
    const auto fields = with(with(gray_fields(width, length), {258, SHORT, {bits}}),
                             {279, LONG, {static_cast<uint32_t>(data.size())}});
    ScratchDir dir;
    write_file(dir / "packed.tif", build_tiff(fields, data));
    const Decoded reference = libtiff_decode(dir / "packed.tif");
    imgdes img = standard_image();
    ASSERT_EQ(loadfile((dir / "packed.tif").c_str(), FORMAT_TIFF, img), 0) << bits;
    for (int y = 0; y < length; ++y)
      for (int x = 0; x < width; ++x) {
        // The low bits stay 0 and the value is not stretched to the full range: a 4-bit 15 becomes
        // 240, not 255.
        ASSERT_EQ(getpixelgray(img, x, y), sample(x, y) << (8 - bits))
            << bits << ": " << x << "," << y;
        ASSERT_EQ(getpixelgray(img, x, y), reference.pixels[y * width + x]) << bits;
      }
    // Column 13 is the first one past the image; padding bits must not turn up there as a pixel.
    EXPECT_EQ(getpixelgray(img, width, 0), 0) << bits;
  }
}

// Checks against the formula itself, so it does not depend on libtiff_decode being right.
TEST(TiffLoad, EightBitFixturesHoldThePattern) {
  for (const char* name : {"gray_ii.tif", "gray_mm.tif", "gray_packbits.tif", "gray_lzw_mm.tif"}) {
    imgdes img = standard_image();
    ASSERT_EQ(loadfile((fixtures / name).c_str(), FORMAT_TIFF, img), 0) << name;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) ASSERT_EQ(getpixelgray(img, x, y), pattern(x, y)) << name;
  }
}

// Strip sizes: from StripByteCounts, or from the next strip's start and the file length.
TEST(TiffLoad, StripSizesWithAndWithoutByteCounts) {
  // Three strips of 4 rows stored last strip first, so that sizes come from the order of
  // the offsets rather than from the strip numbers.
  const Bytes image = pattern_bytes(10, 10);
  Bytes data;
  data.insert(data.end(), image.begin() + 80, image.end());         // rows 8-9
  data.insert(data.end(), image.begin() + 40, image.begin() + 80);  // rows 4-7
  data.insert(data.end(), image.begin(), image.begin() + 40);       // rows 0-3
  // Offsets are listed by strip number, against the stored order: strip 0 lies after the 20 + 40
  // bytes of the other two, strip 1 after 20, strip 2 first. Taking the strips in file order would
  // put rows 8-9 at the top.
  auto fields = with(with(gray_fields(10, 10), {278, SHORT, {4}}),
                     {273, LONG, {data_at + 60, data_at + 20, data_at}});
  // Every case must load the full picture. Without byte counts, strip 2 is bounded by the next
  // start, data_at + 20, which gives its 20 bytes. A list of two counts for three strips must do
  // no harm, nor a count of 5 for a single strip of 100 bytes. data is a reference, so the byte
  // arrays above must outlive the table.
  const struct {
    const char* name;
    std::vector<Field> fields;
    const Bytes& data;
  } cases[] = {
      {"byte counts", with(fields, {279, SHORT, {40, 40, 20}}), data},
      {"no byte counts", without(fields, 279), data},
      {"byte counts of the wrong number", with(fields, {279, LONG, {40, 40}}), data},
      {"one strip, byte count too small", with(gray_fields(10, 10), {279, LONG, {5}}), image},
      {"two strips, the second short",
       with(
           with(with(gray_fields(10, 10), {278, SHORT, {8}}), {273, LONG, {data_at, data_at + 80}}),
           {279, LONG, {80, 20}}),
       image},
  };
  for (const auto& c : cases) {
    // A new image for each case, so that pixels from an earlier load cannot hide a failure.
    imgdes img = standard_image();
    ASSERT_EQ(load_tiff_bytes(build_tiff(c.fields, c.data), img), 0) << c.name;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(getpixelgray(img, x, y), pattern(x, y)) << c.name;
  }
}

TEST(TiffLoad, TooFewStripsLoadWhatTheyHoldAndFail) {
  const Bytes image = pattern_bytes(10, 10);
  // Ten rows at 4 rows a strip need three strips, but the file lists one, of 40 bytes. Rows 0-3
  // are loaded before the failure; row 4 stays 0 even though its bytes are in the file.
  const auto fields = with(with(gray_fields(10, 10), {278, SHORT, {4}}), {279, LONG, {40}});
  imgdes img = standard_image();
  EXPECT_EQ(load_tiff_bytes(build_tiff(fields, image), img), -7);
  EXPECT_EQ(getpixelgray(img, 9, 3), pattern(9, 3));
  EXPECT_EQ(getpixelgray(img, 9, 4), 0);
}

TEST(TiffLoad, PaletteIsReadWhenTheImageHasOne) {
  const fs::path path = fixtures / "palette.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // The three arrays belong to the open TIFF handle, so it is closed only after the comparison.
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue));
  imgdes img = standard_image();
  // Room for 256 colours of 3 bytes; having this buffer is what asks loadfile for the palette.
  img.palette = std::make_shared<uint8_t[]>(768);
  ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, img), 0);
  // Counted in bytes: 16 colours x 3.
  EXPECT_EQ(img.palsize, 48);
  for (int i = 0; i < 16; ++i) {
    // TIFF stores 16-bit colour values and the image keeps their high byte, so 65535 becomes 255.
    // Each entry is red, green, blue.
    EXPECT_EQ(img.palette[3 * i], red[i] >> 8) << i;
    EXPECT_EQ(img.palette[3 * i + 1], green[i] >> 8) << i;
    EXPECT_EQ(img.palette[3 * i + 2], blue[i] >> 8) << i;
  }
  TIFFClose(tiff);
  // Without a palette buffer the same file still loads, and palsize stays 0.
  imgdes plain = standard_image();
  ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, plain), 0);
  EXPECT_EQ(plain.palsize, 0);
}

}  // namespace
