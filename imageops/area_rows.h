#pragma once
// Placing decoded file rows into an image area and taking rows out of it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "imageops/imgdes.h"

// Copies `row` into row `y` of the area, counted from the area's top, starting at its
// left edge and cut at its right edge. The caller keeps y below the area height.
inline void put_area_row(const imgdes& img, int y, std::span<const uint8_t> row) {
  const size_t count = std::min(row.size(), static_cast<size_t>(area_width(img)));
  std::memcpy(pixel_at(img, img.stx, img.sty + y), row.data(), count);
}

// Row `y` of the area, counted from the area's top.
inline std::span<const uint8_t> area_row(const imgdes& img, int y) {
  return {pixel_at(img, img.stx, img.sty + y), static_cast<size_t>(area_width(img))};
}

// The gray palette that the writers store when an image has none: entry i is gray i.
// With a palette, its first palsize / 3 colours replace the start of the gray ramp.
inline void fill_palette(const imgdes& img, std::span<uint8_t, 768> colours) {
  for (int i = 0; i < 256; ++i) colours[3 * i] = colours[3 * i + 1] = colours[3 * i + 2] = i;
  if (img.palette && img.palsize > 0)
    std::memcpy(colours.data(), img.palette.get(), std::min<size_t>(img.palsize, 768));
}
