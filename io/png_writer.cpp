// PNG through libpng: 8-bit gray, 1-bit gray for two-level images (white where a pixel is
// non-zero, so the file looks as the image does), and 8-bit RGB for colour.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/bit_rows.h"
#include "io/formats.h"
#include "io/png_support.h"

namespace thinlab::io {

namespace {

void write_to_file(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}

void flush_file(png_structp png) {
  std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png)));
}

class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages_, png_error_to_messages,
                                   png_warning_to_messages);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      png_destroy_write_struct(&png_, &info_);
      throw Error("not enough memory for the PNG writer");
    }
  }
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes `height` rows of the given depth and colour type; row(y) gives each row's bytes.
  template <class RowSource>
  void write(std::FILE* file, int64_t width, int64_t height, int bit_depth, int color_type,
             RowSource row) {
    png_structp png = png_;
    png_infop info = info_;
    run_guarded(
        png, messages_,
        [&] {
          png_set_write_fn(png, file, write_to_file, flush_file);
          png_set_user_limits(png, png_largest_side, png_largest_side);
          // Gray images (scans, stages) are large and their noise compresses little: zlib's
          // fastest level with the Up filter writes them in half the time of its default
          // for some 8 % more bytes. Skeletons too at the fastest level: on a 20,000 x
          // 28,000 drawing level 6 took longer than the whole thinning (5 s more for a
          // noisy skeleton), for some 12 % fewer bytes.
          if (color_type == PNG_COLOR_TYPE_GRAY)
            png_set_compression_level(png, 1);
          else
            png_set_compression_level(png, 6);
          if (bit_depth == 8 && color_type == PNG_COLOR_TYPE_GRAY)
            png_set_filter(png, 0, PNG_FILTER_UP);
          png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                       bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                       PNG_FILTER_TYPE_DEFAULT);
          png_write_info(png, info);
          for (int64_t y = 0; y < height; ++y) png_write_row(png, row(y));
          png_write_end(png, nullptr);
        },
        "cannot write: ");
  }

 private:
  PngMessages messages_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

void check_png_size(int64_t width, int64_t height) {
  if (width > png_largest_side || height > png_largest_side)
    throw Error("PNG cannot hold an image of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels");
}

}  // namespace

void write_png(AtomicOutput& output, ConstImageView image, Content content) {
  check_png_size(image.width(), image.height());
  PngWriter writer;
  if (content == Content::gray) {
    writer.write(output.stream(), image.width(), image.height(), 8, PNG_COLOR_TYPE_GRAY,
                 [&](int64_t y) { return image.row(y); });
    return;
  }
  std::vector<uint8_t> packed(static_cast<size_t>((image.width() + 7) / 8));
  uint8_t* bits = packed.data();
  const int64_t width = image.width();
  writer.write(output.stream(), width, image.height(), 1, PNG_COLOR_TYPE_GRAY, [&](int64_t y) {
    pack_bits(image.row(y), width, bits, false);
    return bits;
  });
}

void write_rgb_png(AtomicOutput& output, ColorImageView image) {
  check_png_size(image.width, image.height);
  PngWriter writer;
  const uint8_t* rgb = image.rgb.data();
  const int64_t row_bytes = image.width * 3;
  writer.write(output.stream(), image.width, image.height, 8, PNG_COLOR_TYPE_RGB,
               [&](int64_t y) { return rgb + y * row_bytes; });
}

}  // namespace thinlab::io
