// GIF and PCX: loading each kind of file, the gray their palettes show against the
// reference grays, and saved files reloading to the same pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "files_test_support.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "run_program.h"

namespace {

using namespace files_test;
namespace fs = std::filesystem;

// Both formats store palette indices: what the palette shows must be the gray that
// ImageMagick decodes from the same file (its writers quantise the pattern).
void expect_gray_through_palette(const imgdes& img, const char* reference, const char* what) {
  const Bytes gray = read_file(fixtures / reference);
  ASSERT_EQ(gray.size(), 10000u);
  // A pixel is an index into three-byte palette entries, so index 5 reads palette byte 15.
  // Comparing raw indices would fail whenever a writer orders its colours differently.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(img.palette[3 * getpixelgray(img, x, y)], gray[y * 100 + x])
          << what << " " << x << "," << y;
  // Just right of and just below the picture the image must be 0, which catches a decoder that
  // writes past the edges.
  EXPECT_EQ(getpixelgray(img, 100, 0), 0) << what;
  EXPECT_EQ(getpixelgray(img, 0, 100), 0) << what;
}

TEST(GifLoad, FirstImageOfGif87aFiles) {
  // Both files are held to one reference, so interlaced rows have to end up in display order, not
  // in the order they are stored.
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
  // 6 bytes of signature, 7 of screen descriptor and 256 * 3 = 768 of colours make 781. The ';'
  // added next is the GIF trailer, so the file ends properly but has no image.
  Bytes no_image(good.begin(), good.begin() + 781);  // header, screen and colour table
  no_image.push_back(';');
  // Dropping 12 bytes removes the tail of the image data but keeps the signature and colours,
  // hence -7 rather than -17.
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

// The minimum column and row stay 0, so the maximums are size minus one: width 4 stores 3. Height
// and line length get only their low byte, so keep them to at most 256 and 255.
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
  // The top two bits of 0xc8 mark a run and the low six give its length, 8, which fills two lines
  // of 4 pixels with 7.
  const Bytes good = file(pcx_header(4, 2, 4), {0xc8, 7});  // one run across both lines
  // A refused header gives -16, pixel data that runs out gives -7: 0xc7 yields 7 of the 8 pixels,
  // and 0xc4 announces four more after a full first line, but the file ends before their value.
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
      // The line length is stored low byte first; 255 pixels are padded to 256, so byte 66 holds 0
      // and byte 67 holds 1.
      EXPECT_EQ(saved[66] | saved[67] << 8, 256);
    }
    imgdes back = standard_image();
    back.palette = std::make_shared<uint8_t[]>(768);
    ASSERT_EQ(load_bytes(saved, format, back), 0) << format;
    // The saved area reloads at the origin, so pixel (0, 0) must equal pattern(1, 2). Column 255
    // and rows 232 and 233 lie outside it and must be 0, so the PCX padding byte may not show up
    // as a pixel.
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(getpixelgray(back, x, y), x < 255 && y < 232 ? pattern(x + 1, y + 2) : 0)
            << format << " " << x << "," << y;
    EXPECT_EQ(back.palsize, 768) << format;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(back.palette[3 * i + 1], i) << format;
  }
}

}  // namespace
