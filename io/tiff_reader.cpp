// TIFF through libtiff, the first image of a file. One-sample gray (1, 8 or 16 bits,
// min-is-black or min-is-white) is decoded a strip or tile at a time straight into the
// image; everything else libtiff can turn into RGBA (palettes, 2 and 4 bits, RGB, alpha,
// separate planes, CMYK, YCbCr) goes through its RGBA interface a band of strips or tiles
// at a time. 16-bit samples keep their high byte, colour becomes gray by the readers'
// luma rule and alpha is laid over white. Both paths read the rows as stored; the
// Orientation tag is applied afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/parallel.h"
#include "io/formats.h"
#include "io/orientation.h"
#include "io/reader_support.h"
#include "io/tiff_support.h"

namespace thinlab::io {

namespace {

struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, sample_format = SAMPLEFORMAT_UINT;
  bool tiled = false;
  uint32_t tile_width = 0, tile_length = 0;  // tiled files
  uint32_t rows_per_strip = 0;               // stripped files, at most the height
  uint64_t file_size = 0;
};

Layout read_layout(TIFF* tiff) {
  Layout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sample_format);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
    layout.photometric = layout.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  layout.tiled = TIFFIsTiled(tiff);
  if (layout.tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.tile_length);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.rows_per_strip);
    layout.rows_per_strip = std::max<uint32_t>(1, std::min(layout.rows_per_strip, layout.height));
  }
  return layout;
}

// A tile far larger than the image is a corrupt header: refused before its buffer is had.
void check_tiles(const Layout& layout) {
  if (!layout.tiled) return;
  const uint64_t tile = uint64_t{layout.tile_width} * layout.tile_length;
  const uint64_t image = uint64_t{layout.width} * layout.height;
  if (tile == 0 || tile > std::max<uint64_t>(4 * image, uint64_t{1} << 22))
    throw Error("corrupt TIFF header: tiles of " + std::to_string(layout.tile_width) + " x " +
                std::to_string(layout.tile_length) + " pixels for an image of " +
                std::to_string(layout.width) + " x " + std::to_string(layout.height));
}

// The fields that decide whether libtiff can decode an image, for a refusal's text.
std::string describe(const Layout& layout) {
  const char* format = layout.sample_format == SAMPLEFORMAT_IEEEFP ? " floating-point"
                       : layout.sample_format == SAMPLEFORMAT_INT  ? " signed"
                                                                   : "";
  return std::to_string(layout.samples) + (layout.samples == 1 ? " sample" : " samples") + " of " +
         std::to_string(layout.bits) + format + " bits, photometric " +
         std::to_string(layout.photometric);
}

// libtiff decodes a strip or tile whole, whatever the samples are; more than 16 bytes a
// pixel (no picture has them) would make that buffer out of all proportion to the image.
void check_pixel_depth(const Layout& layout) {
  if (uint32_t{layout.samples} * layout.bits > 128 || layout.samples == 0 || layout.bits == 0)
    throw Error("unsupported TIFF (" + describe(layout) + ")");
}

bool is_plain_gray(const Layout& layout) {
  return layout.samples == 1 && layout.sample_format == SAMPLEFORMAT_UINT &&
         (layout.photometric == PHOTOMETRIC_MINISBLACK ||
          layout.photometric == PHOTOMETRIC_MINISWHITE) &&
         (layout.bits == 1 || layout.bits == 8 || layout.bits == 16);
}

// Why a strip or tile could not be read: its data lies past the file's end, or libtiff
// says what is wrong.
[[noreturn]] void fail_chunk(const TiffFile& file, const Layout& layout, uint32_t chunk,
                             int64_t row) {
  TIFF* tiff = file.get();
  const uint64_t end = TIFFGetStrileOffset(tiff, chunk) + TIFFGetStrileByteCount(tiff, chunk);
  if (end > layout.file_size) throw Error(truncated_at(row));
  throw Error("corrupt at row " + std::to_string(row) + ": " +
              file.messages().text("libtiff cannot decode it"));
}

// Turns `count` samples of one decoded row into gray pixels.
void gray_row(const Layout& layout, const uint8_t* in, uint8_t* out, uint32_t count) {
  const bool inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
  const uint8_t flip = inverted ? 255 : 0;
  if (layout.bits == 1) {
    for (uint32_t x = 0; x < count; ++x)
      out[x] = static_cast<uint8_t>(((in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) ^ flip);
  } else if (layout.bits == 8) {
    if (!inverted)
      std::memcpy(out, in, count);
    else
      for (uint32_t x = 0; x < count; ++x) out[x] = static_cast<uint8_t>(in[x] ^ flip);
  } else {
    for (uint32_t x = 0; x < count; ++x) {
      uint16_t sample;  // libtiff has swapped the bytes into the machine's order
      std::memcpy(&sample, in + 2 * x, 2);
      out[x] = static_cast<uint8_t>((sample >> 8) ^ flip);
    }
  }
}

// Decodes the strips holding rows [first_row, end_row) (on strip bounds) into the image.
void read_gray_strips(const TiffFile& file, const Layout& layout, ImageView image,
                      uint32_t first_row, uint32_t end_row) {
  TIFF* tiff = file.get();
  std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize64(tiff)));
  const size_t row_bytes = static_cast<size_t>(TIFFScanlineSize64(tiff));
  for (uint32_t top = first_row; top < end_row; top += layout.rows_per_strip) {
    const uint32_t number = TIFFComputeStrip(tiff, top, 0);
    const uint32_t rows = std::min(layout.rows_per_strip, layout.height - top);
    if (TIFFReadEncodedStrip(tiff, number, strip.data(), static_cast<tmsize_t>(rows * row_bytes)) <
        0)
      fail_chunk(file, layout, number, top);
    for (uint32_t y = 0; y < rows; ++y)
      gray_row(layout, strip.data() + y * row_bytes, image.row(top + y), layout.width);
  }
}

// Decodes the rows of tiles holding rows [first_row, end_row) (on tile bounds).
void read_gray_tiles(const TiffFile& file, const Layout& layout, ImageView image,
                     uint32_t first_row, uint32_t end_row) {
  TIFF* tiff = file.get();
  std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(tiff)));
  const size_t row_bytes = static_cast<size_t>(TIFFTileRowSize64(tiff));
  for (uint32_t top = first_row; top < end_row; top += layout.tile_length)
    for (uint32_t left = 0; left < layout.width; left += layout.tile_width) {
      const uint32_t number = TIFFComputeTile(tiff, left, top, 0, 0);
      if (TIFFReadEncodedTile(tiff, number, tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
        fail_chunk(file, layout, number, top);
      const uint32_t rows = std::min(layout.tile_length, layout.height - top);
      const uint32_t columns = std::min(layout.tile_width, layout.width - left);
      for (uint32_t y = 0; y < rows; ++y)
        gray_row(layout, tile.data() + y * row_bytes, image.row(top + y) + left, columns);
    }
}

// Bands of at least this many pixels are worth a thread and a handle of their own.
constexpr int64_t least_band_pixels = int64_t{1} << 22;

// One-sample gray, strips or tiles. Decoding (Deflate or LZW and the predictor, most of a
// large file's reading) is serial within a strip but strips are independent, so a large
// image is read in bands of strips (or of rows of tiles) on up to `threads` threads, each
// band through its own libtiff handle on the descriptor (reads go by pread, each handle
// keeping its own position). A failure is that of the first failing band, whose first bad
// strip is the file's first: the message is the one a reading in order would give.
void read_gray(const TiffFile& file, const Layout& layout, ImageView image, int threads) {
  const uint32_t block_rows = layout.tiled ? layout.tile_length : layout.rows_per_strip;
  const auto read = layout.tiled ? read_gray_tiles : read_gray_strips;
  const int64_t blocks = (int64_t{layout.height} + block_rows - 1) / block_rows;
  const int64_t least_blocks =
      std::max<int64_t>(1, least_band_pixels / (int64_t{block_rows} * layout.width));
  const int64_t bands = band_count(blocks, least_blocks);
  if (thread_count(threads) == 1 || bands <= 1) return read(file, layout, image, 0, layout.height);
  const int64_t band_blocks = band_height(blocks, least_blocks);
  std::vector<std::string> failures(static_cast<size_t>(bands));
  for_each_band(
      blocks, threads,
      [&](int64_t first, int64_t end) {
        const auto row = [&](int64_t block) {
          return static_cast<uint32_t>(std::min<int64_t>(block * block_rows, layout.height));
        };
        try {
          const TiffFile own(file.access().descriptor, TiffFile::Mode::read);
          read(own, layout, image, row(first), row(end));
        } catch (const Error& error) {
          failures[static_cast<size_t>(first / band_blocks)] = error.what();
        }
      },
      least_blocks);
  for (const std::string& failure : failures)
    if (!failure.empty()) throw Error(failure);
}

struct RgbaImage {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RgbaImage() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

void read_through_rgba(const TiffFile& file, const Layout& layout, ImageView target) {
  TIFF* tiff = file.get();
  char reason[1024] = "";
  RgbaImage rgba;
  if (!TIFFRGBAImageOK(tiff, reason) || !TIFFRGBAImageBegin(&rgba.image, tiff, 1, reason))
    throw Error("unsupported TIFF (" + describe(layout) + "): " + reason);
  rgba.begun = true;
  // Rows as stored, top first, as the gray path reads them; orientation comes later.
  rgba.image.req_orientation = ORIENTATION_TOPLEFT;
  rgba.image.orientation = ORIENTATION_TOPLEFT;
  // libtiff premultiplies colour by alpha; gray with alpha it leaves as it is.
  const bool premultiplied =
      layout.photometric != PHOTOMETRIC_MINISBLACK && layout.photometric != PHOTOMETRIC_MINISWHITE;
  const uint32_t band =
      layout.tiled ? std::min(layout.tile_length, layout.height) : layout.rows_per_strip;
  std::vector<uint32_t> raster(size_t{layout.width} * band);
  for (uint32_t top = 0; top < layout.height; top += band) {
    const uint32_t rows = std::min(band, layout.height - top);
    rgba.image.row_offset = static_cast<int>(top);
    rgba.image.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba.image, raster.data(), layout.width, rows)) {
      const uint32_t chunk =
          layout.tiled ? TIFFComputeTile(tiff, 0, top, 0, 0) : TIFFComputeStrip(tiff, top, 0);
      fail_chunk(file, layout, chunk, top);
    }
    for (uint32_t y = 0; y < rows; ++y) {
      const uint32_t* in = raster.data() + size_t{y} * layout.width;
      uint8_t* out = target.row(top + y);
      for (uint32_t x = 0; x < layout.width; ++x) {
        const uint32_t pixel = in[x];
        const unsigned alpha = TIFFGetA(pixel);
        const unsigned gray = luma(TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel));
        out[x] = premultiplied ? static_cast<uint8_t>(std::min(255u, gray + 255 - alpha))
                               : over_white(gray, alpha);
      }
    }
  }
}

}  // namespace

Image read_tiff(std::FILE* file, const ReadLimits& limits) {
  std::optional<TiffFile> tiff(std::in_place, ::fileno(file), TiffFile::Mode::read);
  Layout layout = read_layout(tiff->get());
  struct stat status {};
  if (::fstat(::fileno(file), &status) == 0)
    layout.file_size = static_cast<uint64_t>(status.st_size);
  check_image_size(layout.width, layout.height, limits);
  check_tiles(layout);
  check_pixel_depth(layout);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff->get(), TIFFTAG_COMPRESSION, &compression);
  const bool plain_gray = is_plain_gray(layout);
  if (!plain_gray && layout.tiled && compression == COMPRESSION_NONE) {
    tiff.reset();
    tiff.emplace(::fileno(file), TiffFile::Mode::read_mapped);
  }
  Image image(layout.width, layout.height);
  if (!plain_gray)
    read_through_rgba(*tiff, layout, image.view());
  else
    read_gray(*tiff, layout, image.view(), limits.threads);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff->get(), TIFFTAG_ORIENTATION, &orientation);
  return apply_orientation(std::move(image), orientation);
}

}  // namespace thinlab::io
