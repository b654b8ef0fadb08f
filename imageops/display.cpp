// The screen and the tiles: display set-up with the gray palette, drawing an image area
// on the screen (the kit's viewega), and filling an image with one level.
#include <algorithm>
#include <array>
#include <cstring>

#include "imageops/imageops.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/video.h"

int16_t initialize_display() {
  VideoInfo info{};
  pcvideoinfo(info);
  if (info.adapter == Adapter::vga) {
    setvideomode(18);
  } else if (info.adapter == Adapter::ega) {
    setvideomode(16);
  } else {
    console::puts("No suitable display adapter found");
    return status::bad_area;
  }
  // Entry c is the gray 16 c in all three components, so index c shows v >> 4's gray.
  std::array<uint8_t, 48> palette;
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>((i / 3) * 16);
  return setegapalette(palette);
}

int16_t viewega(int16_t mode, int16_t x, int16_t y, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  // The corner must be on the 640 x 480 screen whatever the mode; the mode only sets
  // where the picture is cut at the bottom.
  if (x < 0 || x >= platform::screen_width || y < 0 || y >= platform::screen_height)
    return status::bad_area;
  const int screen_rows = mode == 18 ? 480 : 350;
  const int rows = std::min(area_height(img), screen_rows - y);
  const int columns = std::min(area_width(img), platform::screen_width - x);
  platform::Screen& screen = platform::screen();
  for (int k = 0; k < rows; ++k) {
    const uint8_t* pixels = pixel_at(img, img.stx, img.sty + k);
    const auto line = screen.row(y + k).subspan(static_cast<size_t>(x));
    for (int i = 0; i < columns; ++i) line[i] = static_cast<uint8_t>(pixels[i] >> 4);
  }
  screen.changed();
  return status::ok;
}

int16_t display_gray_image(int16_t mode, int16_t x, int16_t y, imgdes& img) {
  const int16_t rcode = viewega(mode, x, y, img);
  if (rcode != status::ok) console::puts("\nError in displaying image");
  return rcode;
}

int16_t zeroimage(int16_t level, imgdes& img) {
  if (level < 0 || level > 255) return status::bad_argument;
  if (check_image_area(img) != status::ok) return status::bad_area;
  for (int y = img.sty; y <= img.endy; ++y)
    std::memset(pixel_at(img, img.stx, y), level, static_cast<size_t>(area_width(img)));
  return status::ok;
}

int16_t clear_imagebuffer(imgdes& img) {
  // The area stays widened to the whole buffer afterwards.
  setimagearea(img, 0, 0, static_cast<int16_t>(img.iwidth - 1),
               static_cast<int16_t>(img.ilength - 1));
  const int16_t rcode = zeroimage(128, img);
  if (rcode != status::ok) console::puts("\nError in clearing buffer");
  return rcode;
}
