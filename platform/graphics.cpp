// The pixel-plotting graphics calls over the platform's video modes.
#include "platform/graphics.h"

#include "platform/machine.h"
#include "platform/video.h"

namespace {

constexpr int vga_driver = 9;
constexpr int vga_high = 2;  // 640 x 480
constexpr int ega_driver = 3;
constexpr int ega_high = 1;  // 640 x 350
constexpr int not_detected = -2;
// Plotting is one call a pixel: the screen is shown at most once in so many plots.
constexpr unsigned plots_between_shows = 1024;

}  // namespace

void initgraph(int* driver, int* mode, const char* /*path: no driver files are needed*/) {
  platform::Plotter& plotter = platform::machine().plotter;
  VideoInfo info{};
  pcvideoinfo(info);
  bool vga = info.adapter == Adapter::vga;
  if (info.adapter == Adapter::none || setvideomode(vga ? 18 : 16) != 0) {
    if (driver) *driver = not_detected;
    plotter.active = false;
    return;
  }
  if (driver) *driver = vga ? vga_driver : ega_driver;
  if (mode) *mode = vga ? vga_high : ega_high;
  plotter = {.active = true, .plots_since_shown = 0};
}

void putpixel(int x, int y, int color) {
  platform::Machine& pc = platform::machine();
  if (!pc.plotter.active || !pc.screen.graphics()) {
    return;
  }
  pc.screen.set_pixel(x, y, static_cast<uint8_t>(color));
  if (++pc.plotter.plots_since_shown == plots_between_shows) {
    pc.plotter.plots_since_shown = 0;
    pc.screen.changed();
  }
}

void closegraph() {
  platform::machine().plotter.active = false;
  setvideomode(3);
}
