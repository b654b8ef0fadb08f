#pragma once
// The bitmap font of the text cells: 256 codes laid out as on the PC, 8 pixels wide,
// 16 lines for mode 18 and 14 lines for mode 16.
#include <array>
#include <cstdint>

namespace platform {

extern const std::array<std::array<uint8_t, 16>, 256> console_font_8x16;
extern const std::array<std::array<uint8_t, 14>, 256> console_font_8x14;

}  // namespace platform
