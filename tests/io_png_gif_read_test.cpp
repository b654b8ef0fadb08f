// The PNG and GIF readers on files that libpng and giflib write: every PNG colour type
// and depth, interlacing and transparency; GIF palettes, interlacing, a smaller image on
// its screen and a transparent colour.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/image_file.h"
#include "io_test_support.h"

namespace {

using namespace io_test;

// Writes PNG and GIF files with libpng and giflib, reads them back through read_image and compares
// each pixel with a gray level worked out here. The fixture writers and the expected values draw
// on the same small formulas of x and y, png_sample and gif_index, so no sample files are needed
// and a shifted row shows up. Colour is reduced to gray first and then blended over white where
// there is alpha. The last test cuts or alters copies of such files and checks the reported
// reason.
unsigned luma(unsigned r, unsigned g, unsigned b) {
  // The weights add up to 256 and 128 rounds to nearest, so white stays 255: 255 * 256 + 128 =
  // 65408, shifted down to 255. Pure red gives 77.
  return (77 * r + 150 * g + 29 * b + 128) >> 8;
}
unsigned over_white(unsigned gray, unsigned alpha) {
  // Adding 127 rounds the division to nearest. Alpha 255 returns gray unchanged and alpha 0
  // returns 255; gray 100 at alpha 50 gives (5000 + 52275 + 127) / 255 = 225.
  return (gray * alpha + 255 * (255 - alpha) + 127) / 255;
}

// ---- PNG --------------------------------------------------------------------------------

constexpr uint32_t width = 29, height = 19;

struct PngCase {
  std::string name;
  int color_type;
  int depth;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk: palette alphas, or one transparent gray level
};

int channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// Gives the raw sample as stored in the file, before any scaling. The alpha channel, the last one,
// follows its own formula, so mixing it up with a colour channel changes the result. For a palette
// image the sample is an index below 2^depth.
unsigned png_sample(const PngCase& c, uint32_t x, uint32_t y, int channel) {
  const bool alpha =
      c.color_type & PNG_COLOR_MASK_ALPHA && channel == channels_of(c.color_type) - 1;
  const unsigned eight = alpha ? (x * 40 + y * 3) % 256 : (7 * x + 13 * y + 50 * channel) % 256;
  if (c.depth == 16) return eight << 8 | 0x5A;  // the low byte must be dropped
  if (c.color_type == PNG_COLOR_TYPE_PALETTE) return (x + 2 * y) % (1u << c.depth);
  return c.depth == 8 ? eight : (7 * x + 13 * y) % (1u << c.depth);
}

png_color palette_entry(unsigned i) {
  return {static_cast<png_byte>(i * 37), static_cast<png_byte>(i * 11 + 80),
          static_cast<png_byte>(255 - i * 5)};
}
png_byte palette_alpha(unsigned i) {
  // Index 0 is fully transparent and index 5 nearly opaque at 250; from 6 on the value wraps, 300
  // becoming 44.
  return static_cast<png_byte>(i * 50);
}
constexpr unsigned transparent_gray = 2;  // a level of the 2-bit case (170 when opaque)

int png_expected(const PngCase& c, uint32_t x, uint32_t y) {
  auto eight = [&](int channel) -> unsigned {
    const unsigned v = png_sample(c, x, y, channel);
    // A 16-bit sample keeps its high byte. Lower depths stretch to 0..255 without a remainder,
    // since 1, 3, 15 and 255 all divide 255: 4-bit level 7 becomes 7 * 17 = 119.
    return c.depth == 16 ? v >> 8 : v * 255 / ((1u << c.depth) - 1);
  };
  switch (c.color_type) {
    case PNG_COLOR_TYPE_PALETTE: {
      const unsigned i = png_sample(c, x, y, 0);
      const png_color colour = palette_entry(i);
      const unsigned gray = luma(colour.red, colour.green, colour.blue);
      return static_cast<int>(c.transparency ? over_white(gray, palette_alpha(i)) : gray);
    }
    case PNG_COLOR_TYPE_GRAY:
      // The transparent level is compared with the raw sample, before scaling: level 2 turns
      // white, not 170.
      if (c.transparency && png_sample(c, x, y, 0) == transparent_gray) return 255;
      return static_cast<int>(eight(0));
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return static_cast<int>(over_white(eight(0), eight(1)));
    case PNG_COLOR_TYPE_RGB:
      return static_cast<int>(luma(eight(0), eight(1), eight(2)));
    default:
      return static_cast<int>(over_white(luma(eight(0), eight(1), eight(2)), eight(3)));
  }
}

void write_png_fixture(const fs::path& path, const PngCase& c) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, c.depth, c.color_type,
               c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  // Testing the colour type in the loop leaves the palette empty for other images, and the code
  // below relies on that to choose between a list of alphas and a single gray key.
  for (unsigned i = 0; i < (1u << c.depth) && c.color_type == PNG_COLOR_TYPE_PALETTE; ++i) {
    palette.push_back(palette_entry(i));
    alphas.push_back(palette_alpha(i));
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (c.transparency && !palette.empty())
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  png_color_16 gray_key{};
  gray_key.gray = transparent_gray;
  if (c.transparency && palette.empty()) png_set_tRNS(png, info, nullptr, 0, &gray_key);
  png_write_info(png, info);
  const int channels = channels_of(c.color_type);
  // Two bytes a sample is enough for 16 bits; shallower rows use only the front. The zero fill
  // matters because packed samples are ORed in.
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(width * channels * 2));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int ch = 0; ch < channels; ++ch) {
        const unsigned v = png_sample(c, x, y, ch);
        const size_t i = x * channels + ch;
        if (c.depth == 16) {
          rows[y][2 * i] = static_cast<png_byte>(v >> 8);
          rows[y][2 * i + 1] = static_cast<png_byte>(v);
        } else {
          const size_t bit = i * c.depth;
          // Samples are packed from the high bit down. At depth 2, sample 5 starts at bit 10: byte
          // 1, shifted left by 8 - 2 - 2 = 4. At depth 8 the shift is 0.
          rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - c.depth - bit % 8));
        }
      }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // Takes the whole image at once because an interlaced file walks over the rows several times;
  // libpng picks the pixels of each pass itself.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST(ReadPng, EveryColourTypeAndDepthBecomesTheSameGray) {
  const std::vector<PngCase> cases = {
      {"gray 1-bit", PNG_COLOR_TYPE_GRAY, 1},
      {"gray 2-bit, transparent level", PNG_COLOR_TYPE_GRAY, 2, false, true},
      {"gray 4-bit interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
      {"gray 8-bit", PNG_COLOR_TYPE_GRAY, 8},
      {"gray 8-bit interlaced", PNG_COLOR_TYPE_GRAY, 8, true},
      {"gray 16-bit", PNG_COLOR_TYPE_GRAY, 16},
      {"gray and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"gray and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette 4-bit with alphas", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"palette 1-bit interlaced", PNG_COLOR_TYPE_PALETTE, 1, true},
      {"RGB", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"RGBA interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16},
  };
  ScratchDir dir;
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_png_fixture(dir / "in.png", c);
    const thinlab::Image image = thinlab::io::read_image(dir / "in.png");
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    std::vector<int> expected;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) expected.push_back(png_expected(c, x, y));
    EXPECT_EQ(pixels(image), expected);
  }
}

// ---- GIF --------------------------------------------------------------------------------

struct GifCase {
  std::string name;
  bool interlaced = false;
  bool local_palette = false;  // the image's own palette, differing from the global one
  int left = 0, top = 0;       // where the image lies on a screen 10 pixels larger
  int transparent = -1;        // the transparent index of a graphics control block
};

// The two palettes differ in red and green for every index used, so reading through the wrong one
// is noticed.
GifColorType gif_colour(int i, bool local) {
  return {static_cast<GifByteType>(local ? 255 - i * 13 : i * 7),
          static_cast<GifByteType>(i * 3 + (local ? 5 : 40)), static_cast<GifByteType>(i * 11)};
}

// Neighbouring rows differ by 5 in index, so two rows match only when they lie a multiple of 16
// apart, and a misplaced row is seen.
int gif_index(uint32_t x, uint32_t y) {
  return static_cast<int>((3 * x + 5 * y) % 16);
}

void write_gif_fixture(const fs::path& path, const GifCase& c) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  auto make_map = [](bool local) {
    std::vector<GifColorType> colours(16);
    for (int i = 0; i < 16; ++i) colours[i] = gif_colour(i, local);
    return GifMakeMapObject(16, colours.data());
  };
  ColorMapObject* global = make_map(false);
  ColorMapObject* local = c.local_palette ? make_map(true) : nullptr;
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width + 10, height + 10, 8, 0, global);
  const char comment[] = "a comment before the image";
  EGifPutComment(gif, comment);
  if (c.transparent >= 0) {
    GraphicsControlBlock control{};
    control.TransparentColor = c.transparent;
    GifByteType block[4];
    EGifGCBToExtension(&control, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
  }
  EGifPutImageDesc(gif, c.left, c.top, width, height, c.interlaced, local);
  std::vector<int> order;
  for (uint32_t y = 0; y < height && !c.interlaced; ++y) order.push_back(static_cast<int>(y));
  // giflib writes lines in the order given, so an interlaced image must be fed in its four passes:
  // rows 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18, then the odd rows.
  const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4 && c.interlaced; ++pass)
    for (uint32_t y = start[pass]; y < height; y += step[pass])
      order.push_back(static_cast<int>(y));
  for (int y : order) {
    std::vector<GifPixelType> line(width);
    for (uint32_t x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>(gif_index(x, y));
    EGifPutLine(gif, line.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
}

TEST(ReadGif, FirstImageThroughItsPaletteInRowOrder) {
  const std::vector<GifCase> cases = {
      {"global palette"},
      {"interlaced", true},
      {"local palette", false, true},
      {"smaller than the screen", true, false, 7, 3},
      {"transparent colour", false, true, 0, 0, 5},
  };
  ScratchDir dir;
  for (const GifCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_gif_fixture(dir / "in.gif", c);
    const thinlab::Image image = thinlab::io::read_image(dir / "in.gif");
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    std::vector<int> expected;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const int i = gif_index(x, y);
        const GifColorType colour = gif_colour(i, c.local_palette);
        expected.push_back(i == c.transparent
                               ? 255
                               : static_cast<int>(luma(colour.Red, colour.Green, colour.Blue)));
      }
    EXPECT_EQ(pixels(image), expected);
  }
}

// ---- Cut short or damaged -----------------------------------------------------------------

// The file at `path` changed by `change`, written to `changed`.
template <class Change>
fs::path changed_copy(const fs::path& path, const fs::path& changed, Change change) {
  // The source is left as it was, so several cases can start from one fixture. The copies are made
  // while the case table is built, before the first is read, so each needs its own target name.
  Bytes bytes = read_file(path);
  change(bytes);
  write_file(changed, bytes);
  return changed;
}

TEST(ReadPngGif, TruncatedAndCorruptFiles) {
  ScratchDir dir;
  write_png_fixture(dir / "gray.png", {"gray", PNG_COLOR_TYPE_GRAY, 8});
  write_png_fixture(dir / "rgba.png", {"RGBA interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true});
  write_gif_fixture(dir / "in.gif", {"interlaced", true});
  auto cut_to = [](size_t size) { return [size](Bytes& bytes) { bytes.resize(size); }; };
  auto cut_by = [](size_t count) {
    return [count](Bytes& bytes) { bytes.resize(bytes.size() - count); };
  };
  // The offsets follow from the formats. A PNG ends in 4 checksum bytes and a 12-byte IEND, so
  // cutting 20 reaches 4 bytes into the pixel data, and the byte 40 from the end is inside it too.
  // Byte 17 belongs to the width, which starts at 16 after the signature, length and type. In the
  // GIF, 13 bytes of header and screen descriptor and 48 of palette come before the first block.
  const struct {
    std::string name;
    fs::path file;
    std::string reason;
  } cases[] = {
      {"PNG cut in its pixels", changed_copy(dir / "gray.png", dir / "a", cut_by(20)),
       "truncated at row "},
      {"interlaced RGBA PNG cut", changed_copy(dir / "rgba.png", dir / "b", cut_by(40)),
       "truncated at row "},
      {"PNG cut in its header", changed_copy(dir / "gray.png", dir / "c", cut_to(20)),
       "truncated in the header"},
      {"PNG with a damaged IDAT",
       changed_copy(dir / "gray.png", dir / "d", [](Bytes& b) { b[b.size() - 40] ^= 0xFF; }),
       "corrupt at row "},
      {"PNG with a damaged IHDR",
       changed_copy(dir / "gray.png", dir / "e", [](Bytes& b) { b[17] ^= 0xFF; }),
       "corrupt header: "},
      {"GIF cut in its pixels", changed_copy(dir / "in.gif", dir / "f", cut_by(60)),
       "truncated at row "},
      {"GIF cut before its image", changed_copy(dir / "in.gif", dir / "g", cut_to(13 + 48)),
       "truncated before the first image"},
      {"GIF without an image",
       changed_copy(dir / "in.gif", dir / "h",
                    [](Bytes& b) {
                      b.resize(13 + 48);
                      // The trailer byte makes this a complete GIF that simply has no image,
                      // unlike the one that is cut at the same place.
                      b.push_back(';');
                    }),
       "the GIF holds no image"},
  };
  for (const auto& c : cases) expect_refused_quietly(c.name, c.file, c.reason);
}

}  // namespace
