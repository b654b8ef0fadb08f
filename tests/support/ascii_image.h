#pragma once
// Two-level images drawn as ASCII pictures for the core tests: 'X' is ink (255), any other
// character background; every line of the picture is one row.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"

inline thinlab::Image ascii_image(std::string_view picture) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < picture.size();) {
    size_t end = picture.find('\n', start);
    if (end == std::string_view::npos) end = picture.size();
    lines.push_back(picture.substr(start, end - start));
    start = end + 1;
  }
  size_t width = 0;
  for (std::string_view line : lines) width = std::max(width, line.size());
  thinlab::Image image(static_cast<int64_t>(width), static_cast<int64_t>(lines.size()));
  for (size_t y = 0; y < lines.size(); ++y)
    for (size_t x = 0; x < lines[y].size(); ++x)
      image.at(static_cast<int64_t>(x), static_cast<int64_t>(y)) = lines[y][x] == 'X' ? 255 : 0;
  return image;
}

// A random two-level image in which each pixel is ink with the given chance.
inline thinlab::Image random_ink(int64_t width, int64_t height, double chance, std::mt19937& rng) {
  thinlab::Image image(width, height);
  std::bernoulli_distribution ink(chance);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) image.at(x, y) = ink(rng) ? 255 : 0;
  return image;
}
