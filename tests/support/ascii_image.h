#pragma once
// Two-level images for the core tests: ASCII pictures ('X' is ink, 255, any other character
// background; every line of the picture is one row) and random ink.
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

// A random two-level image from its own seed: each pixel is ink when the generator's next
// value modulo 100 is below `ink_percent`.
inline thinlab::Image random_ink_by_percent(int64_t width, int64_t height, int ink_percent,
                                            unsigned seed) {
  std::mt19937 random(seed);
  thinlab::Image image(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      image.at(x, y) = static_cast<int>(random() % 100) < ink_percent ? 255 : 0;
  return image;
}

// Random ink grown into blobs: three rounds of a 5 x 5 majority (13 of the 25 pixels, fewer
// at the edges), so that their skeletons have long branches, loops and junctions.
inline thinlab::Image random_blobs(int64_t width, int64_t height, std::mt19937& rng) {
  thinlab::Image blobs = random_ink(width, height, 0.5, rng);
  for (int round = 0; round < 3; ++round) {
    thinlab::Image next(blobs.width(), blobs.height());
    for (int64_t y = 0; y < blobs.height(); ++y)
      for (int64_t x = 0; x < blobs.width(); ++x) {
        int count = 0;
        for (int64_t v = std::max<int64_t>(0, y - 2); v <= std::min(blobs.height() - 1, y + 2); ++v)
          for (int64_t u = std::max<int64_t>(0, x - 2); u <= std::min(blobs.width() - 1, x + 2); ++u)
            count += blobs.at(u, v) != 0;
        next.at(x, y) = count >= 13 ? 255 : 0;
      }
    blobs = std::move(next);
  }
  return blobs;
}
