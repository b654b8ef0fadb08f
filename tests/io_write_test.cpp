// The writers: every format and content read back by its own library and by read_image,
// and failed writes that leave nothing behind and keep the file that was there.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/atomic_output.h"
#include "io/image_file.h"
#include "io_test_support.h"

namespace {

using namespace io_test;
using thinlab::ConstImageView;
using thinlab::Error;
using thinlab::Image;
using thinlab::io::Content;

// The pixels libpng's simplified reader gives for a file, as 8-bit gray or RGB samples.
std::vector<int> png_samples(const fs::path& path, uint32_t format) {
  // The simplified reader wants the structure zeroed and its version set before the first call.
  // That call fills in the width and height, from which, with the format chosen next,
  // PNG_IMAGE_SIZE works out the buffer: 19 x 5 in gray takes 95 bytes.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = format;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps, so the buffer can be compared with a plain
  // list of pixels.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) << image.message;
  return std::vector<int>(buffer.begin(), buffer.end());
}

// The bit depth and colour type of a PNG's header.
std::pair<int, int> png_depth_and_type(const fs::path& path) {
  // The header chunk comes first in a PNG: 8 bytes of signature, 4 of length, 4 of chunk type, 4
  // of width and 4 of height put the depth at byte 24 and the colour type at 25. With at(), a file
  // that is too short throws.
  const Bytes bytes = read_file(path);
  return {bytes.at(24), bytes.at(25)};
}

// Keeps the tags as stored beside the decoded pixels, so a test can check both how a file is
// encoded and what it shows.
struct TiffRead {
  uint16_t compression = 0, photometric = 0, bits = 0;
  std::vector<int> pixels;  // 0-255; 1-bit samples as 0 and 255 after the photometric
};

// Reads with libtiff alone, so that a mistake shared by this program's writer and reader would
// still show. As it returns a value it cannot use ASSERT, hence the separate test for null.
TiffRead libtiff_read(const fs::path& path) {
  TiffRead read;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tiff, nullptr);
  if (!tiff) return read;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &read.compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &read.photometric);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &read.bits);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  // In order from the top, as libtiff needs for compressed strips.
  for (uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
    for (uint32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5. Other
      // depths are taken as one byte per pixel.
      int value = read.bits == 1 ? (row[x / 8] >> (7 - x % 8) & 1) * 255 : row[x];
      // In a min-is-white file a set bit is black, so its 255 turns into 0.
      if (read.photometric == PHOTOMETRIC_MINISWHITE) value = 255 - value;
      read.pixels.push_back(value);
    }
  }
  TIFFClose(tiff);
  return read;
}

// Covers both contents, a two-level image in a PGM, and an extension in capitals.
TEST(Write, EveryFormatReadsBackTheSamePixels) {
  const Image gray = gray_pattern(37, 23);
  const Image two_level = two_level_pattern(37, 23);
  struct Case {
    std::string name;
    Content content;
  };
  const std::vector<Case> cases = {
      {"gray.png", Content::gray},     {"two.png", Content::two_level},
      {"gray.tif", Content::gray},     {"two.tiff", Content::two_level},
      {"gray.pgm", Content::gray},     {"two.pbm", Content::two_level},
      {"two.pgm", Content::two_level}, {"UPPER.PNG", Content::gray},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const Image& image = c.content == Content::gray ? gray : two_level;
    thinlab::io::write_image(dir / c.name, image, c.content);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixels(thinlab::io::read_image(dir / c.name)), pixels(image));
  }
  // One entry per case: no write left a temporary file beside its output.
  EXPECT_EQ(folder_entries(dir.path()).size(), cases.size());
}

// Single pixels, single rows and columns, and widths on and off a byte's bits.
TEST(Write, SmallAndThinImagesInEveryFormat) {
  ScratchDir dir;
  for (auto [width, height] : {std::pair{1, 1}, {1, 7}, {9, 1}, {8, 3}, {16, 2}, {17, 2}}) {
    const Image gray = gray_pattern(width, height), mask = two_level_pattern(width, height);
    // The first letter picks the content: a for gray, b for two-level. That is why PGM appears
    // with a and PBM with b. From the second size on, each write also replaces an existing file.
    for (const std::string name : {"a.png", "a.tif", "a.pgm", "b.png", "b.tif", "b.pbm"}) {
      const bool two_level = name[0] == 'b';
      const Image& image = two_level ? mask : gray;
      thinlab::io::write_image(dir / name, image, two_level ? Content::two_level : Content::gray);
      EXPECT_EQ(pixels(thinlab::io::read_image(dir / name)), pixels(image))
          << name << " " << width << " x " << height;
    }
  }
}

// Two-level output stores any non-zero pixel as white, whatever its value (1, 127, 128):
// rows of random bytes, every width up to four words of eight pixels and a part word.
TEST(Write, TwoLevelOutputWhiteWhereverAPixelIsNotZero) {
  ScratchDir dir;
  // A fixed seed, so every run tests the same bytes.
  std::mt19937 rng(3);
  for (int width = 1; width <= 35; ++width) {
    Image image(width, 3);
    for (int64_t y = 0; y < 3; ++y)
      for (int64_t x = 0; x < width; ++x) {
        // Zero is listed twice so that black stays frequent among the non-zero values; the last
        // entry may be any byte, zero included.
        const uint8_t values[] = {0, 0, 1, 127, 128, 255, static_cast<uint8_t>(rng())};
        image.at(x, y) = values[rng() % 7];
      }
    std::vector<int> white = pixels(image);
    // The expected image is worked out here from the rule, as the source pixels are not two-level
    // themselves.
    for (int& v : white) v = v != 0 ? 255 : 0;
    for (const std::string name : {"b.png", "b.tif", "b.pbm"}) {
      thinlab::io::write_image(dir / name, image, Content::two_level);
      EXPECT_EQ(pixels(thinlab::io::read_image(dir / name)), white) << name << " " << width;
    }
  }
}

// A view into a larger image has rows farther apart than its width.
TEST(Write, AViewOfPartOfAnImage) {
  const Image whole = gray_pattern(50, 40);
  const ConstImageView part = whole.view().sub(7, 5, 21, 13);
  const Image mask = two_level_pattern(50, 40);
  const ConstImageView mask_part = mask.view().sub(3, 9, 19, 11);
  ScratchDir dir;
  for (const std::string name : {"a.png", "a.tif", "a.pgm"}) {
    // The expected pixels come from the same view, through at(). A writer that took the rows to be
    // packed at the view's width would shift each row against the one before.
    thinlab::io::write_image(dir / name, part, Content::gray);
    EXPECT_EQ(pixels(thinlab::io::read_image(dir / name)), pixels(part)) << name;
  }
  for (const std::string name : {"b.png", "b.tif", "b.pbm"}) {
    thinlab::io::write_image(dir / name, mask_part, Content::two_level);
    EXPECT_EQ(pixels(thinlab::io::read_image(dir / name)), pixels(mask_part)) << name;
  }
}

// The depth is taken from the header bytes because the simplified reader expands everything to 8
// bits and would hide it. The samples then show the polarity: a 1-bit gray PNG has white as 1,
// which expands to 255.
TEST(Write, PngIsEightBitGrayOrOneBitWithWhiteAsOne) {
  ScratchDir dir;
  const Image gray = gray_pattern(19, 5), two_level = two_level_pattern(19, 5);
  thinlab::io::write_image(dir / "gray.png", gray, Content::gray);
  thinlab::io::write_image(dir / "two.png", two_level, Content::two_level);
  EXPECT_EQ(png_depth_and_type(dir / "gray.png"), std::make_pair(8, PNG_COLOR_TYPE_GRAY));
  EXPECT_EQ(png_depth_and_type(dir / "two.png"), std::make_pair(1, PNG_COLOR_TYPE_GRAY));
  EXPECT_EQ(png_samples(dir / "gray.png", PNG_FORMAT_GRAY), pixels(gray));
  EXPECT_EQ(png_samples(dir / "two.png", PNG_FORMAT_GRAY), pixels(two_level));
}

// The tags show how the file is stored, the pixels that it is stored the right way round:
// libtiff_read() inverts min-is-white, so the two-level pixels match only if white was written as
// 0. A row of 1001 bits fills 126 bytes, with 7 bits to spare.
TEST(Write, TiffIsDeflateGrayOrGroupFourMinIsWhite) {
  ScratchDir dir;
  // Tall enough for several Deflate strips; wide and odd for Group 4's run coding.
  const Image gray = gray_pattern(1001, 300), two_level = two_level_pattern(1001, 300);
  thinlab::io::write_image(dir / "gray.tif", gray, Content::gray);
  thinlab::io::write_image(dir / "two.tif", two_level, Content::two_level);
  const TiffRead gray_read = libtiff_read(dir / "gray.tif");
  EXPECT_EQ(gray_read.compression, COMPRESSION_ADOBE_DEFLATE);
  EXPECT_EQ(gray_read.photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(gray_read.bits, 8);
  EXPECT_EQ(gray_read.pixels, pixels(gray));
  const TiffRead two_read = libtiff_read(dir / "two.tif");
  EXPECT_EQ(two_read.compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(two_read.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(two_read.bits, 1);
  EXPECT_EQ(two_read.pixels, pixels(two_level));
}

TEST(Write, PnmBytesAreExact) {
  ScratchDir dir;
  // The pixels not set below are expected to be 0, that is black.
  Image image(10, 2);
  image.at(0, 0) = 255;
  image.at(9, 1) = 255;
  image.at(3, 1) = 7;  // not two-level: any non-zero pixel is white in a PBM
  thinlab::io::write_image(dir / "a.pbm", image, Content::two_level);
  thinlab::io::write_image(dir / "a.pgm", image, Content::gray);
  // PBM has 1 for black and pads each row to a byte. Row 0 is white at x = 0 only: 01111111 and 11
  // plus six zeros, 0x7F 0xC0. Row 1 is white at 3 and 9: 11101111 and 10 plus zeros, 0xEF 0x80.
  EXPECT_EQ(read_file(dir / "a.pbm"),
            (Bytes{'P', '4', '\n', '1', '0', ' ', '2', '\n', 0x7F, 0xC0, 0xEF, 0x80}));
  // The PGM keeps the 7 as it is; only two-level content turns it into white.
  Bytes pgm = text_bytes("P5\n10 2\n255\n");
  for (int v : pixels(image)) pgm.push_back(static_cast<uint8_t>(v));
  EXPECT_EQ(read_file(dir / "a.pgm"), pgm);
}

TEST(Write, ColorPngIsEightBitRgb) {
  ScratchDir dir;
  const int width = 5, height = 3;
  std::vector<uint8_t> rgb(width * height * 3);
  // Steps of 17, wrapping at 256 (sample 16 is 272, stored as 16), give the three channels of a
  // pixel different values, so swapped channels would show.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 17);
  thinlab::io::write_color_png(dir / "c.png", {rgb, width, height});
  EXPECT_EQ(png_depth_and_type(dir / "c.png"), std::make_pair(8, PNG_COLOR_TYPE_RGB));
  EXPECT_EQ(png_samples(dir / "c.png", PNG_FORMAT_RGB), std::vector<int>(rgb.begin(), rgb.end()));
}

// Turns a refusal into text that can be compared. Only thinlab::Error is caught; any other
// exception goes on to the test and fails it.
template <class Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

TEST(WriteFailure, RefusedBeforeAnythingIsCreated) {
  ScratchDir dir;
  const Image gray = gray_pattern(4, 4);
  // The names checked alone, as a command does before its work.
  EXPECT_EQ(error_of([&] { thinlab::io::check_output_path(dir / "a.TIFF", Content::gray); }),
            "no error");
  EXPECT_EQ(error_of([&] { thinlab::io::check_output_path(dir / "a.pbm", Content::two_level); }),
            "no error");
  // The extension is known, but a PBM has one bit per pixel and cannot hold gray levels.
  EXPECT_EQ(error_of([&] { thinlab::io::check_output_path(dir / "a.pbm", Content::gray); }),
            "a gray image cannot be written as PBM (use .pgm, .png or .tif)");
  EXPECT_EQ(error_of([&] { thinlab::io::check_output_path(dir / "a.jpg", Content::gray); }),
            "unknown output format '.jpg' (use .png, .tif, .pgm or .pbm)");
  EXPECT_EQ(error_of([&] { thinlab::io::check_output_path(dir / "none/a.png", Content::gray); }),
            "the output's folder does not exist");
  // The scratch folder stands in for a name without an extension.
  EXPECT_EQ(error_of([&] { thinlab::io::check_output_path(dir.path(), Content::gray); }),
            "the output name has no extension (use .png, .tif, .pgm or .pbm)");
  EXPECT_EQ(error_of([&] { thinlab::io::check_color_output_path(dir / "a.pgm"); }),
            "a colour image is written as PNG only (use .png)");
  // The case of the extension does not matter, here as for a.TIFF above.
  EXPECT_EQ(error_of([&] { thinlab::io::check_color_output_path(dir / "a.PNG"); }), "no error");
  EXPECT_EQ(error_of([&] { thinlab::io::write_image(dir / "out.xyz", gray, Content::gray); }),
            "unknown output format '.xyz' (use .png, .tif, .pgm or .pbm)");
  EXPECT_NE(error_of([&] { thinlab::io::write_image(dir / "out", gray, Content::gray); }),
            "no error");
  EXPECT_NE(error_of([&] { thinlab::io::write_image(dir / "out.pbm", gray, Content::gray); }),
            "no error");
  // 48 bytes, right for 4 x 4 pixels. The second call below claims 4 x 5, which would need 60, and
  // has to be refused although its name is fine.
  const std::vector<uint8_t> rgb(4 * 4 * 3);
  EXPECT_NE(error_of([&] {
              thinlab::io::write_color_png(dir / "out.tif", {rgb, 4, 4});
            }),
            "no error");
  EXPECT_NE(error_of([&] {
              thinlab::io::write_color_png(dir / "out.png", {rgb, 4, 5});
            }),
            "no error");
  // After all the refusals above the folder is still empty, so none of them came after a file had
  // been created.
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// Here the names pass the format check and the place itself is the obstacle. The folder called
// taken.png must survive, with nothing left beside it.
TEST(WriteFailure, NoFolderOrAFolderInTheWay) {
  ScratchDir dir;
  fs::create_directory(dir / "taken.png");
  const Image gray = gray_pattern(4, 4);
  const std::string no_folder =
      error_of([&] { thinlab::io::write_image(dir / "none/out.png", gray, Content::gray); });
  EXPECT_EQ(no_folder, "the output's folder does not exist");
  EXPECT_NE(error_of([&] { thinlab::io::write_image(dir / "taken.png", gray, Content::gray); }),
            "no error");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"taken.png"});
  EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
}

// Noise, which no format compresses much, so that a small file-size limit is reached.
Image noise(int64_t width, int64_t height) {
  // A fixed seed, so that the file sizes are the same in every run.
  std::mt19937 random(7);
  Image image(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) image.at(x, y) = random() & 1 ? 0 : random() & 255;
  return image;
}

// Each format starts with an old file in place and a limit of 2000 bytes. Even the smallest raw
// form is too large for it: a PBM of 300 x 200 has 200 rows of 38 bytes, 7600 in all.
TEST(WriteFailure, AFullDiskLeavesNothingAndKeepsTheOldFile) {
  const Image image = noise(300, 200);
  for (const std::string name : {"out.png", "out.tif", "out.pgm", "out.pbm"}) {
    for (Content content : {Content::gray, Content::two_level}) {
      // This pair is refused for its name, before any write could fail.
      if (name == "out.pbm" && content == Content::gray) continue;
      ScratchDir dir;
      const Bytes old_file = text_bytes("the old file");
      write_file(dir / name, old_file);
      std::string reason;
      {
        // The limit holds for the whole process, so it lives in a block of its own: the old file
        // is written before it, and the checks and the next round run after it is lifted.
        FileSizeLimit limit(2000);
        reason = error_of([&] { thinlab::io::write_image(dir / name, image, content); });
      }
      EXPECT_EQ(reason.rfind("cannot write: ", 0), 0u) << name << ": " << reason;
      EXPECT_EQ(read_file(dir / name), old_file) << name;
      // The output's name alone: the part written up to the limit is gone.
      EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{name}) << name;
    }
  }
}

TEST(WriteFailure, ColorPngOnAFullDisk) {
  ScratchDir dir;
  std::vector<uint8_t> rgb(200 * 200 * 3);
  std::mt19937 random(3);
  // 120000 random bytes, which Deflate cannot bring anywhere near the limit of 2000.
  for (uint8_t& byte : rgb) byte = static_cast<uint8_t>(random());
  {
    FileSizeLimit limit(2000);
    EXPECT_NE(error_of([&] {
                thinlab::io::write_color_png(dir / "c.png", {rgb, 200, 200});
              }),
              "no error");
  }
  // No file existed before, so a failed write has to leave the folder empty.
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(WriteFailure, AWriterKilledPartWayLeavesNothing) {
  ScratchDir dir;
  // O_TMPFILE opens a file without a name, which the kernel drops when its last descriptor closes.
  // Not every file system offers it, so it is tried first and the test is skipped where it fails.
  const int probe = ::open(dir.path().c_str(), O_WRONLY | O_TMPFILE, 0600);
  if (probe < 0) GTEST_SKIP() << "the file system has no nameless files";
  ::close(probe);
  const Bytes old_file = text_bytes("the old file");
  write_file(dir / "out.png", old_file);
  // The writer has to be a process of its own, as SIGKILL ends the whole process and no destructor
  // runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not get out of this block: it would run the destructor of its copy of dir,
  // deleting the folder the parent is about to check, and carry on with the tests. Hence _exit,
  // which skips destructors.
  if (child == 0) {
    // As a run interrupted by a signal that nothing can catch, half-way through its output.
    thinlab::io::AtomicOutput output(dir / "out.png");
    if (::write(output.descriptor(), "partial", 7) != 7) ::_exit(3);
    ::raise(SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells death by a signal from the exit codes 3 and 4, with which the child would report that it
  // never got to the kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended otherwise: " << status;
  // Neither the partial bytes nor a temporary name remain, and the old file still has its
  // contents.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.png"});
  EXPECT_EQ(read_file(dir / "out.png"), old_file);
}

}  // namespace
