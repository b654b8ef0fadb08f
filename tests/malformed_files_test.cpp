// Malformed image files through one loop: every cut of each fixture and damaged header
// bytes, each load ending with one of its format's statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "files_test_support.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "run_program.h"

namespace {

using namespace files_test;
namespace fs = std::filesystem;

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
