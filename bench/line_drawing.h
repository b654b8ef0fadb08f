#pragma once
// A gray line drawing such as a scan of a pen drawing gives: strokes 2 to 12 pixels wide,
// straight and curved, dark on light paper with noise in both, the same for the same
// seed. Also its two-level ink, which the thinnings take.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "core/image.h"

namespace bench_drawing {

inline thinlab::Image line_drawing(int64_t width, int64_t height, unsigned seed = 1) {
  std::mt19937 random(seed);
  thinlab::Image ink(width, height);
  const auto dot = [&](double x, double y, double diameter) {
    const double r = diameter / 2;
    const int64_t y0 = std::max<int64_t>(0, std::lround(std::floor(y - r)));
    const int64_t y1 = std::min<int64_t>(height - 1, std::lround(std::ceil(y + r)));
    const int64_t x0 = std::max<int64_t>(0, std::lround(std::floor(x - r)));
    const int64_t x1 = std::min<int64_t>(width - 1, std::lround(std::ceil(x + r)));
    for (int64_t py = y0; py <= y1; ++py)
      for (int64_t px = x0; px <= x1; ++px)
        if ((px - x) * (px - x) + (py - y) * (py - y) <= r * r) ink.at(px, py) = 1;
  };
  std::uniform_real_distribution<double> across(0, static_cast<double>(width));
  std::uniform_real_distribution<double> down(0, static_cast<double>(height));
  std::uniform_int_distribution<int> stroke_width(2, 12);
  std::uniform_real_distribution<double> turn(-0.08, 0.08);
  // About one stroke of some 300 pixels per 200 x 200 pixels of paper.
  const int64_t strokes = std::max<int64_t>(1, width * height / 40'000);
  for (int64_t i = 0; i < strokes; ++i) {
    double x = across(random), y = down(random);
    double heading = std::uniform_real_distribution<double>(0, 6.2832)(random);
    const double bend = random() % 3 == 0 ? turn(random) * 0.1 : 0;  // a third are curves
    const double diameter = stroke_width(random);
    for (int step = 0; step < 300; ++step) {
      dot(x, y, diameter);
      x += std::cos(heading);
      y += std::sin(heading);
      heading += bend;
    }
  }
  // Paper near 200 and ink near 50, each with noise of about +-40 (once in a while 100).
  thinlab::Image gray(width, height);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const int spike = random() % 1000 == 0 ? 100 : 0;
      const int value = (ink.at(x, y) ? 50 + spike : 200 - spike) + noise(random);
      gray.at(x, y) = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  return gray;
}

// The ink of a drawing: 255 where the gray is below `level`, else 0.
inline thinlab::Image dark_ink(thinlab::ConstImageView gray, int level = 128) {
  thinlab::Image ink(gray.width(), gray.height());
  for (int64_t y = 0; y < gray.height(); ++y)
    for (int64_t x = 0; x < gray.width(); ++x) ink.at(x, y) = gray.at(x, y) < level ? 255 : 0;
  return ink;
}

}  // namespace bench_drawing
