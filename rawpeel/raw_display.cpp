// Drawing rawpeel's buffer by plotting single pixels.
#include "rawpeel/raw_display.h"

#include "platform/console.h"
#include "platform/graphics.h"

namespace rawpeel {

namespace {

// Where the graphics driver files are looked for: a build setting (CMake passes it).
constexpr const char* driver_directory = RAWPEEL_DRIVER_DIRECTORY;

constexpr uint8_t mask = 1;

}  // namespace

void display_img(ConstRawBuffer start) {
  int driver = 0;  // 0: detect the adapter and its mode
  int mode = 0;
  initgraph(&driver, &mode, driver_directory);

  const uint8_t* next = start.data();
  for (const BlockOrigin& origin : block_origins) {
    for (int i = 0; i < block_rows; ++i) {
      for (int j = 0; j < row_width; ++j) {
        if ((*next++ & mask) == 1) putpixel(origin.x0 + j, origin.y0 + i, plot_color);
      }
    }
  }
  console::getch();
  closegraph();
}

}  // namespace rawpeel
