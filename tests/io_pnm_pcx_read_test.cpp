// The PNM and PCX readers, our own code, on small files written out byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/image_file.h"
#include "io_test_support.h"

namespace {

using namespace io_test;

// Feeds hand-built PNM and PCX files to read_image and compares size and gray levels with values
// written out in the tables. PNM files are text, or a text head with a binary tail; PCX files are
// assembled by pcx_bytes from a PcxFile, whose decoded scan lines go through run_length first when
// it asks for coding. Both kinds end in expect_reads_as, which writes a scratch file without an
// extension, so the name gives no hint of the format.
struct Expected {
  int64_t width, height;
  std::vector<int> pixels;
};

void expect_reads_as(const Bytes& file, const Expected& expected) {
  ScratchDir dir;
  write_file(dir / "in", file);
  const thinlab::Image image = thinlab::io::read_image(dir / "in");
  EXPECT_EQ(image.width(), expected.width);
  EXPECT_EQ(image.height(), expected.height);
  EXPECT_EQ(pixels(image), expected.pixels);
}

Bytes with_tail(const std::string& head, const Bytes& tail) {
  Bytes bytes = text_bytes(head);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

unsigned luma(unsigned r, unsigned g, unsigned b) {
  return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

TEST(ReadPnm, PlainAndRawOfEveryKind) {
  // These come to 77 and (770 + 3000 + 870 + 128) >> 8 = 18.
  const int gray_a = static_cast<int>(luma(255, 0, 0)), gray_b = static_cast<int>(luma(10, 20, 30));
  // In PBM a 1 is black, so it reads as 0, and bits fill each byte from the top: 0x80 0x40
  // blackens pixels 0 and 9. Gray levels scale to 255 with rounding: 7 of 15 gives 119, and 0x01F4
  // = 500 of 1000 gives 127.5, taken as 128. In the last case the bytes after the first image are
  // ignored.
  const struct {
    std::string name;
    Bytes file;
    Expected expected;
  } cases[] = {
      {"plain PBM, comments, digits run together",
       text_bytes("P1\n# a comment\n3 2\n010\n1 1  0\n"),
       {3, 2, {255, 0, 255, 0, 0, 255}}},
      {"raw PBM, rows padded to bytes",
       with_tail("P4 10 2\n", {0x80, 0x40, 0x00, 0xC0}),
       {10, 2, {0,   255, 255, 255, 255, 255, 255, 255, 255, 0,
                255, 255, 255, 255, 255, 255, 255, 255, 0,   0}}},
      {"plain PGM, maxval 15", text_bytes("P2 3 1 15 0 7 15"), {3, 1, {0, 119, 255}}},
      {"raw PGM", with_tail("P5 2 2 255\n", {0, 9, 200, 255}), {2, 2, {0, 9, 200, 255}}},
      {"raw PGM, maxval 1000 in two bytes",
       with_tail("P5\n3 1\n1000\n", {0x00, 0x00, 0x01, 0xF4, 0x03, 0xE8}),
       {3, 1, {0, 128, 255}}},
      {"raw PGM, a sample above maxval taken as maxval",
       with_tail("P5 2 1 100\n", {50, 101}),
       {2, 1, {128, 255}}},
      {"plain PPM", text_bytes("P3 2 1 255  255 0 0  10 20 30\n"), {2, 1, {gray_a, gray_b}}},
      {"raw PPM", with_tail("P6 2 1 255\n", {255, 0, 0, 10, 20, 30}), {2, 1, {gray_a, gray_b}}},
      {"raw PGM, the first of two images", with_tail("P5 1 1 255\n", {77, 'P', '5'}), {1, 1, {77}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reads_as(c.file, c.expected);
  }
}

// ---- PCX --------------------------------------------------------------------------------

// Run-length codes bytes as a PCX writer does: runs, and single bytes of 192 or more, as
// a count byte and a value; other single bytes as themselves.
Bytes run_length(const Bytes& data) {
  Bytes coded;
  for (size_t i = 0; i < data.size();) {
    // A count has six bits, so 63 is the longest run; a longer one is split into several.
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == data[i] && run < 63) ++run;
    // A value of 0xC0 or more would be read as a count, so even alone it gets one: 200 becomes
    // 0xC1 0xC8, while a lone 7 stays 7 and two become 0xC2 0x07.
    if (run > 1 || data[i] >= 0xC0) coded.push_back(static_cast<uint8_t>(0xC0 | run));
    coded.push_back(data[i]);
    i += run;
  }
  return coded;
}

struct PcxFile {
  int bits = 8, planes = 1;
  int width = 0, height = 0, line_bytes = 0;
  Bytes lines;  // decoded: height scan lines of planes * line_bytes bytes
  bool encoded = true;
  Bytes ega_palette = Bytes(48);
  Bytes vga_palette;  // 768 bytes, or none
};

Bytes pcx_bytes(const PcxFile& pcx) {
  Bytes file(128);
  file[0] = 0x0A;
  file[1] = 5;
  file[2] = pcx.encoded ? 1 : 0;
  file[3] = static_cast<uint8_t>(pcx.bits);
  auto put16 = [&](size_t at, int value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put16(4, 3);  // the window need not start at 0
  put16(6, 1);
  // The last column is inclusive: width 3 from column 3 ends at 5.
  put16(8, 3 + pcx.width - 1);
  put16(10, 1 + pcx.height - 1);
  std::copy(pcx.ega_palette.begin(), pcx.ega_palette.end(), file.begin() + 16);
  file[65] = static_cast<uint8_t>(pcx.planes);
  put16(66, pcx.line_bytes);
  const Bytes data = pcx.encoded ? run_length(pcx.lines) : pcx.lines;
  file.insert(file.end(), data.begin(), data.end());
  if (!pcx.vga_palette.empty()) {
    // The byte 12 marks the palette, which together with its 768 bytes ends the file.
    file.push_back(12);
    file.insert(file.end(), pcx.vga_palette.begin(), pcx.vga_palette.end());
  }
  return file;
}

TEST(ReadPcx, EveryLayoutThroughItsPalette) {
  Bytes vga(768);
  // Entry 7 is (7, 248, 3), gray 148, so reading through the palette is distinct from taking the
  // index as a level.
  for (int i = 0; i < 256; ++i) {
    vga[3 * i] = static_cast<uint8_t>(i);
    vga[3 * i + 1] = static_cast<uint8_t>(255 - i);
    vga[3 * i + 2] = static_cast<uint8_t>(i / 2);
  }
  auto vga_gray = [&](int i) {
    return static_cast<int>(luma(vga[3 * i], vga[3 * i + 1], vga[3 * i + 2]));
  };
  Bytes ega(48);
  for (int i = 0; i < 48; ++i) ega[i] = static_cast<uint8_t>(i * 5);
  auto ega_gray = [&](int i) {
    return static_cast<int>(luma(ega[3 * i], ega[3 * i + 1], ega[3 * i + 2]));
  };

  // 8 bits, 3 x 2 in lines of 4 bytes: runs, a lone byte above 191, padding.
  const Bytes eight_lines = {7, 7, 200, 0, 255, 1, 2, 0};
  // In the plane case a line holds its planes one after another, 2 bytes each, and plane p
  // supplies bit p of the index. Pixel 0 is set in planes 0 and 2, giving 1 | 4 = 5; pixel 1 in
  // planes 1 and 2, giving 6. Packed 4-bit pixels come high half first, so 0x1F is 1 then 15.
  const struct {
    std::string name;
    PcxFile pcx;
    Expected expected;
  } cases[] = {
      {"8 bits with the end palette",
       {8, 1, 3, 2, 4, eight_lines, true, Bytes(48), vga},
       {3, 2, {vga_gray(7), vga_gray(7), vga_gray(200), vga_gray(255), vga_gray(1), vga_gray(2)}}},
      {"8 bits without a palette: gray levels",
       {8, 1, 3, 2, 4, eight_lines, true, Bytes(48), {}},
       {3, 2, {7, 7, 200, 255, 1, 2}}},
      {"8 bits not run-length coded",
       {8, 1, 3, 2, 4, eight_lines, false, Bytes(48), {}},
       {3, 2, {7, 7, 200, 255, 1, 2}}},
      {"1 bit: 1 is white",
       {1, 1, 10, 1, 2, {0xA0, 0x40}, true, Bytes(48), {}},
       {10, 1, {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}}},
      {"4 bits packed, header palette",
       {4, 1, 3, 1, 2, {0x1F, 0x50}, true, ega, {}},
       {3, 1, {ega_gray(1), ega_gray(15), ega_gray(5)}}},
      {"1 bit in 4 planes, header palette",
       {1, 4, 2, 1, 2, {0x80, 0, 0x40, 0, 0xC0, 0, 0x00, 0}, true, ega, {}},
       {2, 1, {ega_gray(1 | 4), ega_gray(2 | 4)}}},
      {"24 bits in three planes",
       {8, 3, 2, 1, 2, {255, 10, 0, 20, 0, 30}, true, Bytes(48), {}},
       {2, 1, {static_cast<int>(luma(255, 0, 0)), static_cast<int>(luma(10, 20, 30))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reads_as(pcx_bytes(c.pcx), c.expected);
  }
}

TEST(ReadPcx, ARunMayCrossScanLines) {
  // With no lines given, pcx_bytes returns the bare 128-byte header, and the coded data is
  // appended by hand.
  PcxFile pcx{8, 1, 2, 3, 2, {}, true, Bytes(48), {}};
  // Six bytes of 9 as one run covering all three lines.
  Bytes file = pcx_bytes(pcx);
  file.insert(file.end(), {0xC6, 9});
  expect_reads_as(file, {2, 3, {9, 9, 9, 9, 9, 9}});
}

}  // namespace
