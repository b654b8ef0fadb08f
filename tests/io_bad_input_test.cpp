// Files that cannot be read: each refused with its reason, before any pixel memory is
// taken for a header that claims too much, and without anything printed by a library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "io/image_file.h"
#include "io_test_support.h"

namespace {

using namespace io_test;
using thinlab::io::ReadLimits;

// Builds small image files byte by byte, breaks them in one chosen way and compares the reader's
// complaint with an expected text. The header builders lean on put_little, which writes at a given
// offset, and put_big, which appends; the tests then overwrite single header bytes or cut the end
// off. Headers can claim far more pixels than the data behind them, which lets the pixel limit be
// tested with tiny inputs. Cases go either straight to read_error or through a scratch file to
// expect_refused_quietly.
void put_little(Bytes& bytes, size_t at, uint64_t value, int size) {
  // New bytes are zero, so a write at bytes.size() appends and a gap before a later write reads as
  // zero.
  if (bytes.size() < at + size) bytes.resize(at + size);
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_big(Bytes& bytes, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An 8-bit gray little-endian TIFF in one strip: header, directory, then `data`, so that
// cutting the file short cuts the pixels and keeps the directory.
Bytes gray_tiff(uint32_t width, uint32_t height, const Bytes& data) {
  // Tag and value pairs in ascending tag order, as TIFF requires of a directory. The 0 for tag 273
  // is a placeholder: the strip offset depends on how many entries there are and is filled in
  // below.
  const std::vector<std::pair<uint16_t, uint32_t>> fields = {
      {256, width},  {257, height},        {258, 8}, {259, 1}, {262, 1}, {273, 0}, {277, 1},
      {278, height}, {279, width * height}};
  // Header 8, entry count 2, nine entries of 12 bytes and a 4-byte link to the next directory put
  // the pixels at byte 122.
  const uint32_t data_at = 8 + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
  Bytes tiff = {'I', 'I', 42, 0};
  put_little(tiff, 4, 8, 4);
  put_little(tiff, 8, fields.size(), 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = 10 + 12 * i;
    // Type 4 is a 32-bit value and type 3 a 16-bit one, which fills the first two of the entry's
    // four value bytes; the other two stay zero.
    const bool is_long = fields[i].first == 256 || fields[i].first == 257 || fields[i].first >= 273;
    put_little(tiff, at, fields[i].first, 2);
    put_little(tiff, at + 2, is_long ? 4 : 3, 2);
    put_little(tiff, at + 4, 1, 4);
    put_little(tiff, at + 8, fields[i].first == 273 ? data_at : fields[i].second, is_long ? 4 : 2);
  }
  // A zero link ends the chain of directories.
  put_little(tiff, data_at - 4, 0, 4);
  tiff.insert(tiff.end(), data.begin(), data.end());
  return tiff;
}

// Bitwise CRC-32 in the reflected form PNG uses, starting from all ones and inverted at the end.
// `from` points at the chunk type, because a PNG checksum covers type and data but not the length.
uint32_t crc32(const Bytes& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// A PNG signature, the IHDR of an 8-bit gray image and an empty IDAT: no pixels.
Bytes png_header(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_big(png, 13, 4);
  const size_t chunk = png.size();
  png.insert(png.end(), {'I', 'H', 'D', 'R'});
  put_big(png, width, 4);
  put_big(png, height, 4);
  // Bit depth 8, colour type 0 for gray, then standard compression and filter and no interlacing.
  // The checksum has to be right, so that the size is the only thing to complain of.
  png.insert(png.end(), {8, 0, 0, 0, 0});
  put_big(png, crc32(png, chunk), 4);
  put_big(png, 0, 4);
  const size_t data = png.size();
  png.insert(png.end(), {'I', 'D', 'A', 'T'});
  put_big(png, crc32(png, data), 4);
  return png;
}

// A GIF screen and image descriptor of the given size with a two-colour palette.
Bytes gif_header(uint16_t width, uint16_t height) {
  Bytes gif = text_bytes("GIF89a");
  put_little(gif, 6, width, 2);
  put_little(gif, 8, height, 2);
  // 0x80 announces a global palette of two entries, black and white; the comma opens the image
  // descriptor.
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
  put_little(gif, gif.size(), 0, 4);
  put_little(gif, gif.size(), width, 2);
  put_little(gif, gif.size(), height, 2);
  gif.insert(gif.end(), {0, 2});
  return gif;
}

// A 1-bit PCX header of the given size (65536 at most a side).
Bytes pcx_header(uint32_t width, uint32_t height) {
  Bytes pcx(128);
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 1, pcx[65] = 1;
  // PCX stores the last column and row, not the size, so 65536 still fits in 16 bits as 65535.
  put_little(pcx, 8, width - 1, 2);
  put_little(pcx, 10, height - 1, 2);
  put_little(pcx, 66, (width + 7) / 8, 2);
  return pcx;
}

TEST(BadInput, FilesThatCannotBeOpened) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "empty.png", {});
  EXPECT_EQ(read_error(dir / "missing.png"), "cannot open: No such file or directory");
  EXPECT_EQ(read_error(dir / "folder"), "is a folder, not an image file");
  EXPECT_EQ(read_error(dir / "empty.png"), "the file is empty");
  EXPECT_EQ(read_error(fs::path("/dev/null")), "is not a regular file");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_error(dir / "fifo"), "is not a regular file");  // refused, not waited on
  // Root ignores permission bits, so the locked file would open and the case would prove nothing.
  if (::geteuid() != 0) {
    write_file(dir / "locked.png", png_header(1, 1));
    fs::permissions(dir / "locked.png", fs::perms::none);
    EXPECT_EQ(read_error(dir / "locked.png"), "cannot open: Permission denied");
  }
}

TEST(BadInput, UnsupportedFormats) {
  const struct {
    Bytes file;
    std::string reason;
  } cases[] = {
      {text_bytes("just some text\n"), "not a supported image format"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "JPEG is not a supported image format"},
      {text_bytes("BM...."), "BMP is not a supported image format"},
      {text_bytes("P7\nWIDTH 1\n"), "PAM is not a supported image format"},
      {{'P'}, "not a supported image format"},
      {text_bytes("P8 1 1 255\n"), "not a supported image format"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.file), c.reason);
}

TEST(BadInput, HeadersClaimingTooManyPixelsAreRefusedUnread) {
  const std::string huge = "4000000 x 4000000 pixels exceeds the limit of 1073741824 pixels";
  const std::string largest = "65535 x 65535 pixels exceeds the limit of 1073741824 pixels";
  const struct {
    std::string name;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"PGM", text_bytes("P5 4000000 4000000 255\n"), huge},
      {"plain PBM", text_bytes("P1 4000000 4000000\n"), huge},
      {"PNG", png_header(4000000, 4000000), huge},
      {"TIFF", gray_tiff(4000000, 4000000, Bytes(16)), huge},
      {"GIF", gif_header(65535, 65535), largest},
      {"PCX", pcx_header(65535, 65535), largest},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.file), c.reason) << c.name;
  // A small limit refuses a small image: nothing of its size is allocated first.
  EXPECT_EQ(read_error(gray_tiff(20, 20, Bytes(400)), ReadLimits{100}),
            "20 x 20 pixels exceeds the limit of 100 pixels");
  // Exactly 10 x 10 = 100 pixels meets the limit and is accepted: only a larger count is refused.
  EXPECT_EQ(read_error(gray_tiff(10, 10, Bytes(100)), ReadLimits{100}), "no error");
}

TEST(BadInput, TruncatedAndCorruptFiles) {
  Bytes pixels(20 * 10, 77);
  Bytes tiff = gray_tiff(20, 10, pixels);
  // All 200 pixels lie in one strip, so the loss is reported at row 0 even though 150 bytes still
  // hold seven whole rows.
  tiff.resize(tiff.size() - 50);
  Bytes pgm = text_bytes("P5 20 10 255\n");
  // Rows 0 to 6 are complete and row 7 has 5 of its 20 bytes.
  pgm.insert(pgm.end(), 20 * 7 + 5, 9);
  Bytes pcx = pcx_header(16, 10);
  pcx.insert(pcx.end(), 2 * 4, 0x55);  // four of ten lines
  const struct {
    std::string name;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"TIFF cut in its pixels", tiff, "truncated at row 0"},
      {"TIFF cut in its header", {'I', 'I', 42, 0, 8, 0}, "corrupt TIFF header: "},
      {"TIFF with a zero width", gray_tiff(0, 10, pixels), "corrupt TIFF header: "},
      {"TIFF of 9473 samples a pixel",
       [&] {
         Bytes b = gray_tiff(20, 10, pixels);
         // Tag 277 is the seventh entry, at 10 + 12 * 6 = 82, and its value starts 8 bytes further
         // on.
         put_little(b, 90, 9473, 2);
         return b;
       }(),
       "unsupported TIFF (9473 samples of 8 bits, photometric 1)"},
      {"raw PGM cut in row 7", pgm, "truncated at row 7"},
      {"PGM cut in its header", text_bytes("P5 20"), "truncated in the header, before the height"},
      {"PGM with a letter for its width", text_bytes("P2 x 3 255"),
       "corrupt header: the width is not a number"},
      {"PGM with maxval 0", text_bytes("P2 1 1 0 0"), "corrupt header: the maxval is 0"},
      {"PGM with maxval 65536", text_bytes("P2 1 1 65536 0"),
       "corrupt header: the maxval is larger than 65535"},
      {"PGM of no pixels", text_bytes("P5 0 3 255\n"),
       "the header gives an empty image (0 x 3 pixels)"},
      {"plain PGM cut in row 1", text_bytes("P2 2 2 255 1 2 3"), "truncated at row 1"},
      {"plain PGM with a sample above maxval", text_bytes("P2 2 1 100 1 101"),
       "corrupt at row 0: a sample exceeds the maxval 100"},
      {"plain PBM with another digit", text_bytes("P1 2 1 1 2"), "corrupt at row 0: not a number"},
      {"PCX cut in row 4", pcx, "truncated at row 4"},
      {"PCX cut in its header", Bytes{0x0A, 5, 1, 8, 0, 0}, "truncated in the header"},
      {"PCX of 2 bits in 3 planes",
       [] {
         Bytes b = pcx_header(8, 8);
         b[3] = 2;
         b[65] = 3;
         return b;
       }(),
       "unsupported PCX: 2 bits in 3 planes"},
      {"PCX lines too short",
       [] {
         Bytes b = pcx_header(64, 8);
         b[66] = 2;
         return b;
       }(),
       "corrupt header: 2-byte lines cannot hold 64 pixels"},
      {"RGB PCX lines too short",
       [] {
         // Eight 1-bit pixels gave a line of 1 byte; at 8 bits the same width needs 8 bytes in
         // each plane.
         Bytes b = pcx_header(8, 8);
         b[3] = 8;
         b[65] = 3;
         return b;
       }(),
       "corrupt header: 1-byte lines cannot hold 8 pixels"},
      {"PCX window upside down",
       [] {
         Bytes b = pcx_header(8, 8);
         // The first row becomes 9 while the last stays at 7.
         b[6] = 9;
         return b;
       }(),
       "corrupt header: the window ends before it starts"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    write_file(dir / "in", c.file);
    expect_refused_quietly(c.name, dir / "in", c.reason);
  }
}

}  // namespace
