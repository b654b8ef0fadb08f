// The index screen and the colours that its 16 indices show.
#include "platform/screen.h"

#include <algorithm>

#include "platform/machine.h"

namespace platform {
namespace {

// A 2-bit level from a primary and a secondary (low-intensity) bit.
int level(uint8_t bits, int primary, int secondary) {
  // The primary bit counts 2 and the secondary 1, so the level runs 0 to 3. Entry 20 (binary
  // 010100) has red 2, green 1 and blue 0.
  return ((bits >> primary) & 1) * 2 + ((bits >> secondary) & 1);
}

}  // namespace

ColorRegisters standard_color_registers() {
  ColorRegisters registers{};
  // Index 6 takes 20, not 6, which halves its green and gives brown instead of dark yellow.
  // Entries 56 to 63 set all three secondary bits, which lifts every component by one level.
  registers.attribute = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  // The first 64 DAC registers repeat the EGA's 64 colours, each 2-bit level as 0, 21, 42, 63.
  for (int bits = 0; bits < 64; ++bits) {
    auto component = [&](int primary, int secondary) {
      return static_cast<uint8_t>(21 * level(static_cast<uint8_t>(bits), primary, secondary));
    };
    // Registers 64 to 255 stay black from the value initialisation; no standard attribute reaches
    // them.
    registers.dac[bits] = {component(2, 5), component(1, 4), component(0, 3)};
  }
  return registers;
}

int16_t Screen::mode() const { return mode_; }

bool Screen::graphics() const { return mode_ == 16 || mode_ == 18; }

int Screen::visible_height() const {
  switch (mode_) {
    case 18: return 480;
    case 16: return 350;
    default: return 0;
  }
}

uint8_t Screen::pixel(int x, int y) const {
  if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) {
    return 0;
  }
  return pixels_[y * screen_width + x];
}

void Screen::set_pixel(int x, int y, uint8_t index) {
  if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) {
    return;
  }
  // Only the low four bits are kept, so colour 17 is stored as 1. Writes through row() get no such
  // mask.
  pixels_[y * screen_width + x] = index & 15;
}

std::span<uint8_t, screen_width> Screen::row(int y) {
  if (y < 0 || y >= screen_height) {
    // Drawing code may run past the top or bottom without clipping: its writes land in this spare
    // row.
    return std::span<uint8_t, screen_width>(scratch_row_);
  }
  return std::span<uint8_t, screen_width>(pixels_.data() + y * screen_width, screen_width);
}

std::span<const uint8_t, screen_width> Screen::row(int y) const {
  if (y < 0 || y >= screen_height) {
    return std::span<const uint8_t, screen_width>(scratch_row_);
  }
  return std::span<const uint8_t, screen_width>(pixels_.data() + y * screen_width, screen_width);
}

void Screen::changed() {
  if (!graphics()) {
    return;
  }
  // Asks only for a backend that already exists, since display() would create one as a side effect
  // of drawing.
  if (Display* display = machine().display_if_open()) {
    display->changed();
  }
}

Rgb Screen::shown_color(uint8_t index) const {
  uint8_t entry = registers_.attribute[index & 15];
  // Mode 16 bypasses the DAC: brown's entry 20 gives 170, 85, 0 here, while mode 18 gives 168, 84,
  // 0 below.
  if (mode_ == 16) {
    auto component = [&](int primary, int secondary) {
      return static_cast<uint8_t>(85 * level(entry, primary, secondary));
    };
    return {component(2, 5), component(1, 4), component(0, 3)};
  }
  Rgb dac = registers_.dac[entry];
  return {static_cast<uint8_t>(dac.r << 2), static_cast<uint8_t>(dac.g << 2),
          static_cast<uint8_t>(dac.b << 2)};
}

void Screen::reset(int16_t mode) {
  mode_ = mode;
  std::ranges::fill(pixels_, 0);
  registers_ = standard_color_registers();
}

}  // namespace platform
