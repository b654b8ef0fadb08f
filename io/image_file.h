#pragma once
// Reading and writing any-size images in the common file formats.
//
// Reading: the format is known by the file's first bytes, not its name, and every image
// becomes 8-bit gray in an Image without a margin:
//   TIFF  whatever libtiff decodes: bilevel (min-is-white too), 2 to 16-bit gray,
//         palettes, RGB(A), separate planes, CMYK, YCbCr, tiles or strips, any of its
//         compressions; the first image of the file, turned upright by its Orientation;
//   PNG   every colour type and depth; tRNS transparency as alpha;
//   PGM/PBM/PPM  plain and raw, any maxval (scaled to 0-255); PBM's 1 is black;
//   GIF   the first image, its own rectangle (not placed on the logical screen);
//   PCX   1, 2, 4 and 8 bits, EGA planes and 24-bit RGB planes.
// 16-bit samples keep their high byte. Colour becomes gray by the Rec. 601 luma weights
// (0.299, 0.587, 0.114); alpha, a GIF's transparent colour included, is laid over white.
// The header's size is checked against ReadLimits before any pixel memory is taken, and
// the pixels are decoded a row, strip or tile at a time into the image (a large gray TIFF's
// strips on several threads).
//
// Writing: the format follows the extension, in any case (.png, .tif or .tiff, .pgm,
// .pbm). Gray content is stored as 8-bit PNG, Deflate TIFF or PGM; two-level content as
// 1-bit PNG, CCITT Group 4 TIFF or PBM, any non-zero pixel white, so that every format
// shows the image as it looks (0 black, 255 white). Two-level content asked for as .pgm
// is written as gray; gray content cannot be .pbm. A write goes to a temporary file
// beside the target, renamed over it only on success: no partial file is ever left,
// and an existing file is replaced only by a complete one.
//
// Every failure throws thinlab::Error with the reason alone ("truncated at row 17",
// "not a supported image format"), so that the caller can put the file's name before
// it. The libraries print nothing; what they say is part of the reason.
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/image.h"

namespace thinlab::io {

struct ReadLimits {
  int64_t max_pixels = int64_t{1} << 30;  // a header claiming more is refused unread
  int threads = 0;  // a large TIFF's strips decoded on up to this many threads; 0 all cores
};

Image read_image(const std::filesystem::path& path, const ReadLimits& limits = {});

// What an image holds, which decides how it is stored.
enum class Content {
  gray,       // 8-bit PNG, TIFF or PGM
  two_level,  // 0 and 255: 1-bit PNG, CCITT Group 4 TIFF, or PBM
};

// Throws the Error that write_image would give for this name before writing anything
// (unknown extension, gray as .pbm, a folder in the way, no such folder), so that a
// command can refuse a bad output name before it does the work.
void check_output_path(const std::filesystem::path& path, Content content);

void write_image(const std::filesystem::path& path, ConstImageView image, Content content);

// An RGB image, three bytes a pixel, rows of 3 * width bytes with no gap.
struct ColorImageView {
  std::span<const uint8_t> rgb;
  int64_t width = 0;
  int64_t height = 0;
};

// Writes an RGB image as an 8-bit RGB PNG (the only format for colour output).
void write_color_png(const std::filesystem::path& path, ColorImageView image);

// check_output_path for write_color_png: a .png name in a folder that is there.
void check_color_output_path(const std::filesystem::path& path);

}  // namespace thinlab::io
