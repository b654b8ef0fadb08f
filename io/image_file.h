#pragma once
// Reading and writing any-size images in the common file formats.
//
// Reading: the format is known by the file's first bytes, not its name: TIFF (whatever
// libtiff decodes), PNG, PGM/PBM/PPM, GIF (first image) and PCX; every image is turned
// to 8-bit gray. Writing: the format follows the extension (.png, .tif/.tiff, .pgm, .pbm).
// Every failure throws thinlab::Error with the reason (the caller names the file). A
// write goes to a temporary file beside the target, renamed over it only on success, so
// no partial file is left and an existing file is replaced only by a complete one.
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/image.h"

namespace thinlab::io {

struct ReadLimits {
  int64_t max_pixels = int64_t{1} << 30;  // a header claiming more is refused unread
};

Image read_image(const std::filesystem::path& path, const ReadLimits& limits = {});

// What an image holds, which decides how it is stored.
enum class Content {
  gray,       // 8-bit PNG, TIFF or PGM
  two_level,  // 0 and 255 only: 1-bit PNG, CCITT Group 4 TIFF, or PBM
};

void write_image(const std::filesystem::path& path, ConstImageView image, Content content);

// An RGB image, three bytes a pixel, rows of 3 * width bytes with no gap.
struct ColorImageView {
  std::span<const uint8_t> rgb;
  int64_t width = 0;
  int64_t height = 0;
};

// Writes an RGB image as a PNG (the only format for colour output).
void write_color_png(const std::filesystem::path& path, ColorImageView image);

}  // namespace thinlab::io
