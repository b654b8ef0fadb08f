#pragma once
// PC video as the programs expect it: the adapter, the BIOS video modes and the
// colour registers behind the 16 colour indices of the screen.
#include <cstdint>
#include <span>

enum class Adapter { none, ega, vga };

// What pcvideoinfo reports: the adapter present (from THINLAB_ADAPTER) and the mode set.
struct VideoInfo {
  Adapter adapter;
  int16_t mode;
};

// Fills `info`; returns 0.
int16_t pcvideoinfo(VideoInfo& info);

// Switches to BIOS mode 3 (80 x 25 text), 16 (640 x 350) or 18 (640 x 480): clears the
// screen to index 0, loads the mode's standard colours, homes the text cursor, then
// pauses 200 ms. Returns 0, or -14 when the adapter cannot show the mode (18 on an EGA,
// any graphics mode without an adapter, an unknown mode).
int16_t setvideomode(int16_t mode);

// Loads a 16-entry palette of (red, green, blue) bytes, 0-255 each, into the colour
// registers: on a VGA the DAC registers 0, 1, 2, 3, 4, 5, 20, 7, 56..63 get byte / 4;
// in mode 16 the EGA palette registers get 2-bit levels. Returns 0, or -5 when the
// palette holds fewer than 48 bytes.
int16_t setegapalette(std::span<const uint8_t> palette);
