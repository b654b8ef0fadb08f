// Reads indexed PNG files with libpng, without expanding the palette.
#include "png_read.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

// Carries libpng's message out of the jump. A plain array needs no destructor, and longer messages
// are cut to 255 characters.
struct ErrorText {
  char text[256] = "";
};

// libpng requires that an error handler never return. The text is copied first because `message`
// may lie in a stack frame that the jump discards.
void on_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

// Passing a handler that does nothing keeps libpng from printing its warnings to standard error.
void on_warning(png_structp, png_const_charp) {}

// `result` is sized before any call that may jump back here.
bool read_png(std::FILE* file, IndexedPng& result, ErrorText& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, so a jump back does not skip its construction or its destructor.
  std::vector<png_bytep> rows;
  // setjmp gives 0 at first; a later libpng error returns here with a non-zero value and takes
  // this clean-up path.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    std::snprintf(error.text, sizeof error.text, "not an indexed PNG");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.bit_depth = png_get_bit_depth(png, info);
  if (result.bit_depth < 8) png_set_packing(png);  // one index a byte
  png_colorp palette = nullptr;
  int entries = 0;
  // The palette stays owned by `info`, so its entries are copied before that is destroyed.
  png_get_PLTE(png, info, &palette, &entries);
  for (int i = 0; i < entries; ++i) {
    result.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  }
  result.pixels.resize(static_cast<size_t>(result.width) * result.height);
  rows.resize(static_cast<size_t>(result.height));
  for (int y = 0; y < result.height; ++y) {
    // These pointers go straight into `pixels`, which must not be resized until the image is read.
    rows[y] = result.pixels.data() + static_cast<size_t>(y) * result.width;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

IndexedPng read_indexed_png(const std::filesystem::path& path) {
  IndexedPng result;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    result.error = "cannot open " + path.string();
    return result;
  }
  ErrorText error;
  if (!read_png(file.get(), result, error)) {
    // A failure part way may leave a size, palette or some pixels behind; they are dropped so that
    // only `error` is set.
    result = IndexedPng{};
    result.error = path.string() + ": " + error.text;
  }
  return result;
}
