// PNG through libpng, every colour type and depth: palettes and low depths expanded,
// 16-bit samples cut to their high byte, colour to gray by the readers' luma rule, alpha
// (and tRNS transparency) over white. Row at a time straight into the image; only an
// interlaced colour file needs all its rows at once, which libpng's passes demand.
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/formats.h"
#include "io/png_support.h"
#include "io/reader_support.h"

namespace thinlab::io {

namespace {

constexpr const char* truncated_message = "the file ends early";

void read_from_file(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, file) != length) png_error(png, truncated_message);
}

class PngReader {
 public:
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages_, png_error_to_messages,
                                  png_warning_to_messages);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      png_destroy_read_struct(&png_, &info_, nullptr);
      throw Error("not enough memory for the PNG reader");
    }
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const PngMessages& messages() const { return messages_; }

 private:
  PngMessages messages_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool is_truncation(const PngMessages& messages) {
  return std::string(messages.error) == truncated_message;
}

}  // namespace

Image read_png(std::FILE* file, const ReadLimits& limits) {
  PngReader reader;
  png_structp png = reader.png();
  png_infop info = reader.info();
  png_uint_32 width = 0, height = 0;
  int passes = 1;
  try {
    run_guarded(png, reader.messages(), [&] {
      png_set_read_fn(png, file, read_from_file);
      png_set_user_limits(png, png_largest_side, png_largest_side);
      png_read_info(png, info);
      width = png_get_image_width(png, info);
      height = png_get_image_height(png, info);
    });
  } catch (const Error& error) {
    if (is_truncation(reader.messages())) throw Error("truncated in the header");
    throw Error(std::string("corrupt header: ") + error.what());
  }
  check_image_size(width, height, limits);
  size_t row_bytes = 0;
  int channels = 1;
  run_guarded(
      png, reader.messages(),
      [&] {
        png_set_expand(png);  // palette to RGB, 1-4 bit gray to 8, tRNS to an alpha channel
        png_set_strip_16(png);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        row_bytes = png_get_rowbytes(png, info);
        channels = png_get_channels(png, info);
      },
      "corrupt header: ");

  Image image(width, height);
  ImageView view = image.view();
  // Gray rows go straight into the image; others through a row, or for an interlaced
  // file the whole image, of samples.
  const bool direct = channels == 1;
  std::vector<uint8_t> samples;
  if (!direct) samples.resize(row_bytes * (passes > 1 ? height : 1));
  uint8_t* samples_data = samples.data();
  int64_t row = 0;
  try {
    run_guarded(png, reader.messages(), [&] {
      for (int pass = 0; pass < passes; ++pass)
        for (row = 0; row < height; ++row) {
          uint8_t* target =
              direct ? view.row(row) : samples_data + (passes > 1 ? row * row_bytes : 0);
          png_read_row(png, target, nullptr);
          if (!direct && passes == 1)
            samples_to_gray({samples_data, row_bytes}, channels, view.row_span(row));
        }
    });
  } catch (const Error& error) {
    if (is_truncation(reader.messages())) throw Error(truncated_at(row));
    throw Error("corrupt at row " + std::to_string(row) + ": " + error.what());
  }
  if (!direct && passes > 1)
    for (int64_t y = 0; y < view.height(); ++y)
      samples_to_gray({samples_data + y * row_bytes, row_bytes}, channels, view.row_span(y));
  return image;
}

}  // namespace thinlab::io
