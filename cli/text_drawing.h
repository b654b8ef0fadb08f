#pragma once
// Captions drawn into gray images in the console's 8 x 16 bitmap font.
#include <cstdint>
#include <string_view>

#include "core/image.h"

namespace thinlab::cli {

constexpr int64_t glyph_width = 8;
constexpr int64_t glyph_height = 16;

// Draws the text with its first cell's top-left corner at (x, y): glyph pixels become
// `ink`, the rest is left as it was; whatever falls outside the image is cut off. Bytes
// are the font's codes (ASCII as ASCII).
void draw_text(ImageView image, int64_t x, int64_t y, std::string_view text, uint8_t ink);

}  // namespace thinlab::cli
