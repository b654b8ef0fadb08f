// Image files: TIFF statuses, sizes, byte orders and codings against libtiff's own
// decoding, saving and its strip layout, GIF and PCX, the fixed-name lookup, and
// malformed files through one loop.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "files_test_support.h"
#include "imageops/gif.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "imageops/pcx.h"
#include "imageops/tiff.h"
#include "run_program.h"

namespace {

using namespace files_test;
namespace fs = std::filesystem;

const fs::path fixtures = fs::path(THINLAB_SOURCE_DIR) / "tests/fixtures/files";

imgdes standard_image() {
  imgdes img;
  initialize_image(img);
  return img;
}

imgdes image_of(int16_t width, int16_t length) {
  imgdes img;
  cmallocimage(img, width, length);
  return img;
}

int16_t load_tiff_bytes(const Bytes& bytes, imgdes& img) {
  ScratchDir dir;
  write_file(dir / "TEST.TIF", bytes);
  return loadfile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img);
}

int16_t load_tiff_bytes(const Bytes& bytes) {
  imgdes img = standard_image();
  return load_tiff_bytes(bytes, img);
}

Bytes pattern_bytes(int width, int length) {
  Bytes data(static_cast<size_t>(width) * length);
  for (int y = 0; y < length; ++y)
    for (int x = 0; x < width; ++x) data[static_cast<size_t>(y) * width + x] = pattern(x, y);
  return data;
}

// ---- TIFF statuses --------------------------------------------------------------------

struct StatusCase {
  const char* name;
  Bytes file;
  int16_t expected;
};

std::vector<Field> padded_to(std::vector<Field> fields, size_t entries) {
  for (uint16_t tag = 40000; fields.size() < entries; ++tag) fields.push_back({tag, SHORT, {0}});
  return fields;
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::vector<StatusCase> status_cases() {
  const Bytes data = pattern_bytes(16, 8);
  const auto good = gray_fields(16, 8);
  const auto tiff = [&](const std::vector<Field>& fields, TiffLayout layout = {}) {
    return build_tiff(fields, data, layout);
  };
  Bytes bad_order = tiff(good);
  bad_order[1] = 'M';
  // One strip runs to the end of the file whatever its byte count: start it near the end.
  const size_t file_size = tiff(good).size();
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

TEST(TiffLoad, SingleValueTagsMustBeOneShortOrLong) {
  const auto good = gray_fields(16, 8);
  const Bytes data = pattern_bytes(16, 8);
  for (uint16_t tag : {256, 257, 259, 262, 277, 278, 284, 317}) {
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
  img.endy = 244;
  EXPECT_EQ(loadfile((fixtures / "gray_ii.tif").c_str(), FORMAT_TIFF, img), -1);
  EXPECT_EQ(loadfile((fixtures / "missing.tif").c_str(), FORMAT_TIFF, img), -4);
}

// ---- TIFF pixels ------------------------------------------------------------------------

TEST(TiffLoad, LargerImageIsCutToTheArea) {
  imgdes img = standard_image();
  ASSERT_EQ(loadfile((fixtures / "gray512_lzw.tif").c_str(), FORMAT_TIFF, img), 0);
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(getpixelgray(img, x, y), y < 234 ? pattern(x, y) : 0) << x << "," << y;
}

TEST(TiffLoad, SmallerImageFillsTheCornerOfTheAreaAndKeepsTheRest) {
  imgdes img = standard_image();
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, 9);
  setimagearea(img, 20, 10, 255, 233);
  ASSERT_EQ(loadfile((fixtures / "gray_ii.tif").c_str(), FORMAT_TIFF, img), 0);
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) {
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
    const size_t row_bytes = (width * bits + 7) / 8;
    Bytes data(row_bytes * length);
    const auto sample = [&](int x, int y) {
      return static_cast<uint32_t>(x * 7 + y * 3) % (1u << bits);
    };
    for (int y = 0; y < length; ++y)
      for (int x = 0; x < width; ++x)
        for (uint32_t b = 0; b < bits; ++b)
          if (sample(x, y) >> (bits - 1 - b) & 1) {
            const size_t bit = static_cast<size_t>(x) * bits + b;
            data[y * row_bytes + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
          }
    const auto fields = with(with(gray_fields(width, length), {258, SHORT, {bits}}),
                             {279, LONG, {static_cast<uint32_t>(data.size())}});
    ScratchDir dir;
    write_file(dir / "packed.tif", build_tiff(fields, data));
    const Decoded reference = libtiff_decode(dir / "packed.tif");
    imgdes img = standard_image();
    ASSERT_EQ(loadfile((dir / "packed.tif").c_str(), FORMAT_TIFF, img), 0) << bits;
    for (int y = 0; y < length; ++y)
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(getpixelgray(img, x, y), sample(x, y) << (8 - bits))
            << bits << ": " << x << "," << y;
        ASSERT_EQ(getpixelgray(img, x, y), reference.pixels[y * width + x]) << bits;
      }
    EXPECT_EQ(getpixelgray(img, width, 0), 0) << bits;
  }
}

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
  auto fields = with(with(gray_fields(10, 10), {278, SHORT, {4}}),
                     {273, LONG, {data_at + 60, data_at + 20, data_at}});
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
    imgdes img = standard_image();
    ASSERT_EQ(load_tiff_bytes(build_tiff(c.fields, c.data), img), 0) << c.name;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(getpixelgray(img, x, y), pattern(x, y)) << c.name;
  }
}

TEST(TiffLoad, TooFewStripsLoadWhatTheyHoldAndFail) {
  const Bytes image = pattern_bytes(10, 10);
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
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue));
  imgdes img = standard_image();
  img.palette = std::make_shared<uint8_t[]>(768);
  ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(img.palsize, 48);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(img.palette[3 * i], red[i] >> 8) << i;
    EXPECT_EQ(img.palette[3 * i + 1], green[i] >> 8) << i;
    EXPECT_EQ(img.palette[3 * i + 2], blue[i] >> 8) << i;
  }
  TIFFClose(tiff);
  imgdes plain = standard_image();
  ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, plain), 0);
  EXPECT_EQ(plain.palsize, 0);
}

// ---- TIFF saving ------------------------------------------------------------------------

imgdes patterned_standard_image() {
  imgdes img = standard_image();
  for (int y = 0; y < 234; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, pattern(x, y));
  return img;
}

TEST(TiffSave, StandardImageGoesInEightStripsAndReloads) {
  ScratchDir dir;
  imgdes img = patterned_standard_image();
  ASSERT_EQ(savefile((dir / "out.tif").c_str(), FORMAT_TIFF, img), 0);

  TIFF* tiff = TIFFOpen((dir / "out.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint32_t rows_per_strip = 0;
  uint16_t bits = 0, compression = 0;
  uint64_t* counts = nullptr;
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
  EXPECT_EQ(TIFFNumberOfStrips(tiff), 8u);
  EXPECT_EQ(rows_per_strip, 32u);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(counts[i], i < 7 ? 8192u : 2560u) << i;
  TIFFClose(tiff);

  imgdes back = standard_image();
  ASSERT_EQ(loadfile((dir / "out.tif").c_str(), FORMAT_TIFF, back), 0);
  EXPECT_EQ(std::memcmp(back.ibuff.get(), img.ibuff.get(), 256 * 244), 0);
}

TEST(TiffSave, SmallAreaGoesInOneStripFromItsCorner) {
  ScratchDir dir;
  imgdes img = patterned_standard_image();
  setimagearea(img, 100, 50, 139, 79);  // 40 x 30 = 1200 bytes
  ASSERT_EQ(savefile((dir / "out.tif").c_str(), FORMAT_TIFF, img), 0);
  const Decoded saved = libtiff_decode(dir / "out.tif");
  ASSERT_EQ(saved.width, 40u);
  ASSERT_EQ(saved.length, 30u);
  TIFF* tiff = TIFFOpen((dir / "out.tif").c_str(), "r");
  EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
  TIFFClose(tiff);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(saved.pixels[y * 40 + x], pattern(x + 100, y + 50));
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit makes the writes fail part way, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(SaveFailure, NothingIsLeftAndTheOldFileStays) {
  for (int16_t format : {FORMAT_TIFF, FORMAT_GIF, FORMAT_PCX}) {
    ScratchDir dir;
    const Bytes old_file = text_bytes("the old file");
    write_file(dir / "out.img", old_file);
    imgdes img = patterned_standard_image();
    {
      FileSizeLimit limit(4000);
      EXPECT_EQ(savefile((dir / "out.img").c_str(), format, img), -3) << format;
    }
    EXPECT_EQ(read_file(dir / "out.img"), old_file) << format;
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.img"}) << format;
  }
}

TEST(Save, NameAsLongAsNamesGo) {
  ScratchDir dir;
  const std::string name = std::string(251, 'n') + ".tif";
  imgdes img = patterned_standard_image();
  for (int16_t format : {FORMAT_TIFF, FORMAT_GIF, FORMAT_PCX})
    EXPECT_EQ(savefile((dir / name).c_str(), format, img), 0) << format;
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{name});
}

TEST(SaveFailure, StatusesBeforeAnythingIsWritten) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  imgdes img = patterned_standard_image();
  for (int16_t format : {FORMAT_TIFF, FORMAT_GIF, FORMAT_PCX}) {
    EXPECT_EQ(savefile((dir / "no-such-folder/out.img").c_str(), format, img), -10) << format;
    EXPECT_EQ(savefile((dir / "folder").c_str(), format, img), -10) << format;
    imgdes bad = img;
    bad.endx = 256;
    EXPECT_EQ(savefile((dir / "bad.img").c_str(), format, bad), -1) << format;
  }
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"folder"});
}

// ---- GIF and PCX ---------------------------------------------------------------------

int16_t load_bytes(const Bytes& bytes, int16_t format, imgdes& img) {
  ScratchDir dir;
  write_file(dir / "image", bytes);
  return loadfile((dir / "image").c_str(), format, img);
}

int16_t load_bytes(const Bytes& bytes, int16_t format) {
  imgdes img = standard_image();
  return load_bytes(bytes, format, img);
}

// Both formats store palette indices: what the palette shows must be the gray that
// ImageMagick decodes from the same file (its writers quantise the pattern).
void expect_gray_through_palette(const imgdes& img, const char* reference, const char* what) {
  const Bytes gray = read_file(fixtures / reference);
  ASSERT_EQ(gray.size(), 10000u);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(img.palette[3 * getpixelgray(img, x, y)], gray[y * 100 + x])
          << what << " " << x << "," << y;
  EXPECT_EQ(getpixelgray(img, 100, 0), 0) << what;
  EXPECT_EQ(getpixelgray(img, 0, 100), 0) << what;
}

TEST(GifLoad, FirstImageOfGif87aFiles) {
  for (const char* name : {"gray87a.gif", "gray_interlaced.gif"}) {
    imgdes img = standard_image();
    img.palette = std::make_shared<uint8_t[]>(768);
    ASSERT_EQ(loadfile((fixtures / name).c_str(), FORMAT_GIF, img), 0) << name;
    EXPECT_GT(img.palsize, 0) << name;
    expect_gray_through_palette(img, "gray87a.gif.gray", name);
  }
}

Bytes saved_bytes(int16_t format, imgdes& img) {
  ScratchDir dir;
  EXPECT_EQ(savefile((dir / "saved").c_str(), format, img), 0);
  return read_file(dir / "saved");
}

TEST(GifLoad, StatusOfEachKindOfFile) {
  imgdes small = patterned_standard_image();
  setimagearea(small, 0, 0, 9, 9);
  const Bytes good = saved_bytes(FORMAT_GIF, small);
  ASSERT_GT(good.size(), 781u);
  Bytes no_image(good.begin(), good.begin() + 781);  // header, screen and colour table
  no_image.push_back(';');
  const Bytes cut(good.begin(), good.end() - 12);
  const struct {
    const char* name;
    Bytes file;
    int16_t expected;
  } cases[] = {
      {"saved", good, 0},
      {"signed GIF89a", read_file(fixtures / "gray89a.gif"), -17},
      {"a text file", text_bytes("GIF is a word, this is not an image\n"), -17},
      {"signature only", text_bytes("GIF87a"), -17},
      {"no image before the end", no_image, -17},
      {"image data cut short", cut, -7},
  };
  for (const auto& c : cases) EXPECT_EQ(load_bytes(c.file, FORMAT_GIF), c.expected) << c.name;
  imgdes img = standard_image();
  EXPECT_EQ(loadfile((fixtures / "missing.gif").c_str(), FORMAT_GIF, img), -4);
}

TEST(PcxLoad, ImageWithItsColourTable) {
  imgdes img = standard_image();
  img.palette = std::make_shared<uint8_t[]>(768);
  ASSERT_EQ(loadfile((fixtures / "gray.pcx").c_str(), FORMAT_PCX, img), 0);
  EXPECT_EQ(img.palsize, 768);
  expect_gray_through_palette(img, "gray.pcx.gray", "gray.pcx");
}

Bytes pcx_header(int width, int height, int bytes_per_line) {
  Bytes header(128, 0);
  header[0] = 10, header[1] = 5, header[2] = 1, header[3] = 8, header[65] = 1;
  header[8] = static_cast<uint8_t>(width - 1), header[9] = static_cast<uint8_t>((width - 1) >> 8);
  header[10] = static_cast<uint8_t>(height - 1);
  header[66] = static_cast<uint8_t>(bytes_per_line);
  return header;
}

TEST(PcxLoad, StatusOfEachKindOfFile) {
  const auto file = [](Bytes header, std::initializer_list<uint8_t> data) {
    header.insert(header.end(), data);
    return header;
  };
  const auto changed = [](Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  const Bytes good = file(pcx_header(4, 2, 4), {0xc8, 7});  // one run across both lines
  const struct {
    const char* name;
    Bytes file;
    int16_t expected;
  } cases[] = {
      {"a run across lines", good, 0},
      {"a text file", text_bytes(std::string(200, 'x')), -16},
      {"header cut short", Bytes(good.begin(), good.begin() + 100), -16},
      {"not run-length coded", changed(good, 2, 0), -16},
      {"4 bits a pixel", changed(good, 3, 4), -16},
      {"three planes", changed(good, 65, 3), -16},
      {"another maker's mark", changed(good, 0, 11), -16},
      {"lines shorter than the image", file(pcx_header(4, 2, 2), {0xc8, 7}), -16},
      {"xmax before xmin", changed(good, 4, 9), -16},
      {"data cut short", file(pcx_header(4, 2, 4), {0xc7, 7}), -7},
      {"run without its value", file(pcx_header(4, 2, 4), {1, 2, 3, 4, 0xc4}), -7},
  };
  for (const auto& c : cases) EXPECT_EQ(load_bytes(c.file, FORMAT_PCX), c.expected) << c.name;
  imgdes img = standard_image();
  ASSERT_EQ(load_bytes(good, FORMAT_PCX, img), 0);
  EXPECT_EQ(getpixelgray(img, 3, 1), 7);
  EXPECT_EQ(getpixelgray(img, 4, 1), 0);
  EXPECT_EQ(loadfile((fixtures / "missing.pcx").c_str(), FORMAT_PCX, img), -4);
}

// Saved GIF and PCX files reload to the same pixels with a gray palette; an odd width
// gives PCX lines of an even number of bytes.
TEST(GifPcxSave, RoundTrip) {
  for (int16_t format : {FORMAT_GIF, FORMAT_PCX}) {
    imgdes img = patterned_standard_image();
    setimagearea(img, 1, 2, 255, 233);  // 255 x 232 from (1, 2)
    const Bytes saved = saved_bytes(format, img);
    if (format == FORMAT_GIF) {
      EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF87a");
    } else {
      EXPECT_EQ(saved[66] | saved[67] << 8, 256);
    }
    imgdes back = standard_image();
    back.palette = std::make_shared<uint8_t[]>(768);
    ASSERT_EQ(load_bytes(saved, format, back), 0) << format;
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(getpixelgray(back, x, y), x < 255 && y < 232 ? pattern(x + 1, y + 2) : 0)
            << format << " " << x << "," << y;
    EXPECT_EQ(back.palsize, 768) << format;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(back.palette[3 * i + 1], i) << format;
  }
}

// ---- Selectors and names -------------------------------------------------------------

TEST(ImageFile, UnknownSelectorPrintsItsMessageAndFails) {
  imgdes img = standard_image();
  testing::internal::CaptureStdout();
  const int16_t load = loadfile((fixtures / "gray_ii.tif").c_str(), 7, img);
  const std::string load_text = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  const int16_t save = savefile("/nonexistent/never-made.tif", 7, img);
  const std::string save_text = testing::internal::GetCapturedStdout();
  EXPECT_LT(load, 0);
  EXPECT_LT(save, 0);
  EXPECT_NE(load, -4);
  EXPECT_EQ(load_text, "\nError in File Format\n");
  EXPECT_EQ(save_text, "\nError in File_Format\n");
  EXPECT_EQ(getpixelgray(img, 5, 5), 0);
}

TEST(ImageFile, NamesAreFoundExactlyFirstThenWithoutCase) {
  ScratchDir dir;
  imgdes dark = standard_image();
  imgdes light = patterned_standard_image();
  ASSERT_EQ(savefile((dir / "test.tif").c_str(), FORMAT_TIFF, light), 0);
  imgdes img = standard_image();
  EXPECT_EQ(loadfile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), pattern(7, 3));

  ASSERT_EQ(savefile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, dark), 0);  // replaces test.tif
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"test.tif"});
  write_file(dir / "TEST.TIF", read_file(fixtures / "gray_ii.tif"));
  ASSERT_EQ(loadfile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), pattern(7, 3));  // the exact name, not test.tif
  ASSERT_EQ(loadfile((dir / "test.tif").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), 0);
  EXPECT_EQ(loadfile((dir / "TEST1.TIF").c_str(), FORMAT_TIFF, img), -4);
}

// The programs pass bare names, looked up in the current folder.
TEST(ImageFile, BareNamesAreFoundInTheCurrentFolder) {
  ScratchDir dir;
  write_file(dir / "test.tif", read_file(fixtures / "gray_ii.tif"));
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  imgdes img = standard_image();
  const int16_t found = loadfile("TEST.TIF", FORMAT_TIFF, img);
  const int16_t missing = loadfile("test1.tif", FORMAT_TIFF, img);
  fs::current_path(before);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), pattern(7, 3));
  EXPECT_EQ(missing, -4);
}

TEST(ImageFile, BundledSamplesLoad) {
  for (const char* name : {"TEST.TIF", "test1.tif"}) {
    imgdes img = standard_image();
    const fs::path path = fs::path(THINLAB_SOURCE_DIR) / "samples" / name;
    ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, img), 0) << name;
    int bright = 0;
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 256; ++x) bright += getpixelgray(img, x, y) > 155;
    EXPECT_GT(bright, 256 * 234 / 20) << name;  // bright strokes on a dark ground
    EXPECT_LT(bright, 256 * 234 / 3) << name;
  }
}

// ---- Malformed files ------------------------------------------------------------------

std::vector<size_t> damage_positions(const Bytes& whole, int16_t format) {
  std::vector<size_t> positions;
  const auto span = [&](size_t from, size_t to) {
    for (size_t i = from; i < std::min(to, whole.size()); ++i) positions.push_back(i);
  };
  span(0, format == FORMAT_PCX ? 128 : 16);
  if (format == FORMAT_TIFF) {  // the whole first directory
    const bool big = whole[0] == 'M';
    uint32_t directory = 0;
    for (int i = 0; i < 4; ++i) directory |= uint32_t{whole[big ? 4 + i : 7 - i]} << (24 - 8 * i);
    span(directory, directory + 2 + 12 * 20);
  }
  if (format == FORMAT_GIF) span(775, 800);  // the end of the colour table, the image header
  return positions;
}

// Every cut of a file and many bytes of its headers set to 0, 127 and 255: each load
// ends with a status, and a load that succeeds from a cut file gives the whole image.
TEST(Malformed, CutAndDamagedFilesFailCleanly) {
  const struct {
    const char* name;
    int16_t format;
    std::vector<int16_t> failures;
  } cases[] = {
      {"gray_mm.tif", FORMAT_TIFF, {-6, -7, -9}},
      {"gray_packbits.tif", FORMAT_TIFF, {-6, -7, -9}},
      {"gray_lzw_mm.tif", FORMAT_TIFF, {-6, -7, -9}},
      {"gray4.tif", FORMAT_TIFF, {-6, -7, -9}},
      {"palette.tif", FORMAT_TIFF, {-6, -7, -9}},
      {"gray87a.gif", FORMAT_GIF, {-7, -17}},
      {"gray_interlaced.gif", FORMAT_GIF, {-7, -17}},
      {"gray.pcx", FORMAT_PCX, {-7, -16}},
  };
  for (const auto& c : cases) {
    const Bytes whole = read_file(fixtures / c.name);
    imgdes reference = standard_image();
    ASSERT_EQ(load_bytes(whole, c.format, reference), 0) << c.name;
    ScratchDir dir;
    const auto load = [&](const Bytes& bytes, imgdes& img) {
      write_file(dir / "x", bytes);
      return loadfile((dir / "x").c_str(), c.format, img);
    };
    const auto failed_cleanly = [&](int16_t rcode) {
      return std::find(c.failures.begin(), c.failures.end(), rcode) != c.failures.end();
    };
    for (size_t length = 0; length < whole.size(); length += length < 900 ? 1 : 331) {
      imgdes img = standard_image();
      const int16_t rcode = load(Bytes(whole.begin(), whole.begin() + length), img);
      if (rcode == 0)
        EXPECT_EQ(std::memcmp(img.ibuff.get(), reference.ibuff.get(), 256 * 244), 0)
            << c.name << " cut at " << length;
      else
        EXPECT_TRUE(failed_cleanly(rcode)) << c.name << " cut at " << length << ": " << rcode;
    }
    for (size_t at : damage_positions(whole, c.format))
      for (uint8_t value : {0x00, 0x7f, 0xff}) {
        Bytes damaged = whole;
        damaged[at] = value;
        imgdes img = standard_image();
        img.palette = std::make_shared<uint8_t[]>(768);
        const int16_t rcode = load(damaged, img);
        EXPECT_TRUE(rcode == 0 || failed_cleanly(rcode))
            << c.name << " byte " << at << ": " << rcode;
      }
  }
}

}  // namespace
