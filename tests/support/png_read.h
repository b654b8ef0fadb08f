#pragma once
// Reads an indexed PNG (a screenshot) back: size, pixel indices and palette.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PngColor {
  uint8_t r, g, b;
  friend bool operator==(const PngColor&, const PngColor&) = default;
};

struct IndexedPng {
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  std::vector<uint8_t> pixels;  // width x height indices, row by row from the top
  std::vector<PngColor> palette;
  std::string error;            // empty when the file was read

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  PngColor color_at(int x, int y) const { return palette.at(at(x, y)); }
};

// Reads `path`; a file that is missing, not a PNG or not indexed gives `error`.
IndexedPng read_indexed_png(const std::filesystem::path& path);
