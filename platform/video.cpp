// The BIOS video modes, the adapter report and the palette loading.
#include "platform/video.h"

#include <array>
#include <chrono>
#include <thread>

#include "platform/machine.h"
#include "platform/settings.h"

namespace {

constexpr int16_t mode_not_shown = -14;
constexpr int16_t palette_too_short = -5;

bool adapter_shows(Adapter adapter, int16_t mode) {
  switch (mode) {
    case 3: return true;  // every PC can show text
    case 16: return adapter != Adapter::none;
    case 18: return adapter == Adapter::vga;
    default: return false;
  }
}

}  // namespace

int16_t pcvideoinfo(VideoInfo& info) {
  info.adapter = platform::settings().adapter;
  info.mode = platform::screen().mode();
  return 0;
}

int16_t setvideomode(int16_t mode) {
  using namespace platform;
  if (!adapter_shows(settings().adapter, mode)) {
    return mode_not_shown;
  }
  Machine& pc = machine();
  auto deadline = std::chrono::steady_clock::now() + pc.mode_pause;
  pc.screen.reset(mode);
  pc.cursor = {};
  // The window opens with the first graphics mode; text mode needs no backend at all.
  Display* display = mode == 3 ? pc.display_if_open() : &pc.display();
  if (display) {
    display->mode_set(mode);
    display->wait_until(deadline);
  } else {
    std::this_thread::sleep_until(deadline);
  }
  return 0;
}

int16_t setegapalette(std::span<const uint8_t> palette) {
  if (palette.size() < 48) {
    return palette_too_short;
  }
  platform::Screen& screen = platform::screen();
  platform::ColorRegisters& registers = screen.color_registers();
  if (screen.mode() == 16) {
    // Each 2-bit level becomes the EGA's pair of bits for one colour (secondary, primary).
    constexpr std::array<uint8_t, 4> pair_bits = {0, 8, 1, 9};
    for (int c = 0; c < 16; ++c) {
      uint8_t red = pair_bits[palette[3 * c] >> 6];
      uint8_t green = pair_bits[palette[3 * c + 1] >> 6];
      uint8_t blue = pair_bits[palette[3 * c + 2] >> 6];
      registers.attribute[c] = static_cast<uint8_t>((red << 2) | (green << 1) | blue);
    }
  } else {
    // The DAC registers that the 16 palette entries select after a mode set.
    constexpr std::array<uint8_t, 16> dac_register = {0,  1,  2,  3,  4,  5,  20, 7,
                                                      56, 57, 58, 59, 60, 61, 62, 63};
    for (int c = 0; c < 16; ++c) {
      registers.dac[dac_register[c]] = {static_cast<uint8_t>(palette[3 * c] / 4),
                                        static_cast<uint8_t>(palette[3 * c + 1] / 4),
                                        static_cast<uint8_t>(palette[3 * c + 2] / 4)};
    }
  }
  screen.changed();
  return 0;
}
