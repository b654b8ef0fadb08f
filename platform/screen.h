#pragma once
// The one emulated PC screen: 640 x 480 colour indices 0-15, the mode that shows it
// and the colours each index shows. Every backend (window, headless) presents this.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>

namespace platform {

constexpr int screen_width = 640;
constexpr int screen_height = 480;

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The adapter's colour registers. `attribute` maps index c to a DAC register on a VGA
// (mode 3 and 18); in mode 16 it holds the EGA's rgbRGB bits directly. `dac` holds
// 6-bit components (0-63).
struct ColorRegisters {
  std::array<uint8_t, 16> attribute;
  std::array<Rgb, 256> dac;
};

// The registers as a mode set leaves them: the standard 16 colours.
ColorRegisters standard_color_registers();

// Pixel access to the index screen. Positions outside 640 x 480 are ignored on writes
// and read as 0. Drawing code writes rows directly and calls changed() once when done,
// which lets the window present at its own pace.
class Screen {
 public:
  int16_t mode() const;          // 3, 16 or 18
  bool graphics() const;         // mode 16 or 18
  int visible_height() const;    // 480 in mode 18, 350 in mode 16, 0 in mode 3
  uint8_t pixel(int x, int y) const;
  void set_pixel(int x, int y, uint8_t index);
  std::span<uint8_t, screen_width> row(int y);  // 0 <= y < 480
  std::span<const uint8_t, screen_width> row(int y) const;
  void changed();
  Rgb shown_color(uint8_t index) const;  // what index 0-15 shows now, 8 bits a component

  // For the video layer: a mode set (clears to 0, standard colours) and the registers.
  void reset(int16_t mode);
  ColorRegisters& color_registers() { return registers_; }
  const ColorRegisters& color_registers() const { return registers_; }

 private:
  int16_t mode_ = 3;
  std::array<uint8_t, screen_width * screen_height> pixels_{};
  std::array<uint8_t, screen_width> scratch_row_{};  // absorbs writes to rows off the screen
  ColorRegisters registers_ = standard_color_registers();
};

Screen& screen();

// Tests and benchmarks: the pause after a mode set (200 ms unless changed).
void set_mode_pause(std::chrono::milliseconds pause);
std::chrono::milliseconds mode_pause();

}  // namespace platform
