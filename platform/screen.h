#pragma once
// The one emulated PC screen: 640 x 480 colour indices 0-15, the mode that shows it
// and the colours each index shows. Every backend (window, headless) presents this.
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
};

Screen& screen();

// Tests and benchmarks: the pause after a mode set (200 ms unless changed).
void set_mode_pause(std::chrono::milliseconds pause);

}  // namespace platform
