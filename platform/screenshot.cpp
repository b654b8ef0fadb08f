// Writes the screenshots with libpng.
#include "platform/screenshot.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/settings.h"

namespace platform {
namespace {

// A fixed buffer owned by the caller, so the message survives the jump out of libpng; longer ones
// are cut to fit.
struct PngErrorText {
  char text[256] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  // libpng does not allow an error handler to return; this lands at the setjmp in write_png.
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Everything that lives across setjmp is plain data owned by the caller.
bool write_png(std::FILE* file, const std::vector<png_bytep>& rows,
               const std::array<png_color, 16>& palette, PngErrorText& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (!png) {
    std::snprintf(error.text, sizeof error.text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Either a missing info struct or a later jump ends in the same cleanup. Both pointers are set
  // before setjmp and not changed between it and a jump, so they are still valid here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Eight bits a pixel matches the screen's one byte per index, so rows need no packing.
  png_set_IHDR(png, info, screen_width, static_cast<png_uint_32>(rows.size()), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_set_compression_level(png, 3);  // screenshots are written at every key wait: keep it quick
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string write_screenshot(const Screen& screen, const std::string& path) {
  int height = screen.visible_height();
  // Checked before the file is opened, so a refused screenshot leaves an existing file untouched.
  if (height == 0) {
    return "no graphics mode is set";
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The rows point into the screen's own pixels, which must not change until the PNG is written;
    // the cast only satisfies libpng's non-const row type.
    rows[y] = const_cast<png_bytep>(screen.row(y).data());
  }
  std::array<png_color, 16> palette{};
  for (int c = 0; c < 16; ++c) {
    Rgb shown = screen.shown_color(static_cast<uint8_t>(c));
    palette[c] = {shown.r, shown.g, shown.b};
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    return std::strerror(errno);
  }
  PngErrorText error;
  bool written = write_png(file, rows, palette, error);
  // Buffered data may fail to reach the disk only at the close, so its result counts too. The file
  // is closed in either case, but an earlier libpng message takes precedence.
  if (std::fclose(file) != 0 && written) {
    return std::strerror(errno);
  }
  return written ? std::string() : std::string(error.text);
}

std::string screenshot_path(const std::string& pattern, int wait) {
  std::string path = pattern;
  // Only the first "%d" is replaced: "shot%d.png" at wait 3 becomes "shot3.png". A pattern without
  // it names the same file each time, so later screenshots overwrite earlier ones.
  if (auto at = path.find("%d"); at != std::string::npos) {
    path.replace(at, 2, std::to_string(wait));
  }
  return path;
}

void screenshot_at_key_wait() {
  Machine& pc = machine();
  // Counted even when no screenshot is wanted; the first wait is number 1.
  ++pc.key_waits;
  const std::string& pattern = settings().screenshot;
  if (pattern.empty()) {
    return;
  }
  std::string path = screenshot_path(pattern, pc.key_waits);
  // A failure is only reported, so the key wait still goes ahead.
  if (std::string error = write_screenshot(pc.screen, path); !error.empty()) {
    std::fprintf(stderr, "%s: cannot write screenshot %s: %s\n", program_name(), path.c_str(),
                 error.c_str());
  }
}

}  // namespace platform
